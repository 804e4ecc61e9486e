#pragma once

#include <opencv2/core/mat.hpp>

#include <string_view>

namespace veilcast {

// Covers the box (x, y, w, h) of `image` in place and returns `image`:
// "mosaic" shrinks the region to cells of `strength` pixels (bilinear down,
// nearest up); anything else blurs it with a Gaussian of kernel
// 2 × strength + 1 that sees only the region's own pixels. The box is
// clipped to the image; nothing outside it changes.
cv::Mat& process_roi(cv::Mat& image, int x, int y, int w, int h, int strength, std::string_view effect_type);

} // namespace veilcast
