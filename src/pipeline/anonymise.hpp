#pragma once

#include "core/processing_settings.hpp"
#include "detection/face_detector.hpp"

#include <opencv2/core/mat.hpp>

#include <vector>

namespace veilcast {

// Detects on `image` as it is, then covers every box in the detector's
// order, each on the result of the one before. Returns the boxes covered,
// with their faces' scores.
std::vector<ScoredBox> anonymise(cv::Mat& image, FaceDetector& detector, const ProcessingSettings& settings);

} // namespace veilcast
