#pragma once

#include "core/processing_settings.hpp"

#include <opencv2/core/mat.hpp>

#include <optional>
#include <string_view>

namespace veilcast {

class FaceDetector;

// The fast mode runs the thorough pyramid from a copy no longer than this.
// On 12-megapixel photos that is 11 times faster than a full pass; faces are
// found as well as by the full pass from about 64 pixels up, 3 in 4 of those
// between 32 and 63 pixels, hardly any smaller (the README's detection table;
// 1280, 1600 and 2240 were measured too).
inline constexpr int fast_mode_long_side = 1920;

// The thorough mode's pyramid: each level is a third of the one before, and
// answers for faces whose larger side is at most `pyramid_largest_face` of
// its own pixels (fragments of bigger faces are left to the coarser levels)
// and, past the first level, at least `pyramid_smallest_face` (smaller ones
// were the finer level's; between 80 and 100 both answer, so none falls
// between them). A step of 3 rather than 2 costs 1.12 times a full pass
// instead of 1.33.
inline constexpr int pyramid_step = 3;
inline constexpr float pyramid_largest_face = 300;
inline constexpr float pyramid_smallest_face = 80;
// The coarsest level is the first whose shorter side is at most this.
inline constexpr int pyramid_coarsest_short_side = 320;

// Detection rows (15 values each, in the image's own pixels) found on
// `bgr_image` the way `mode` says. `full` is detector.detect_rows itself.
cv::Mat detect_rows_in_mode(FaceDetector& detector, const cv::Mat& bgr_image, DetectMode mode);

// Detection on a copy of `bgr_image` shrunk to `long_side` (when longer), the
// rows mapped back to the image's own pixels.
cv::Mat detect_rows_shrunk(FaceDetector& detector, const cv::Mat& bgr_image, int long_side);

// The thorough pyramid, started from a copy shrunk to `long_side` (0: from the
// image itself).
cv::Mat detect_rows_pyramid(FaceDetector& detector, const cv::Mat& bgr_image, int long_side);

std::optional<DetectMode> detect_mode_from_name(std::string_view name);
const char* detect_mode_name(DetectMode mode);

} // namespace veilcast
