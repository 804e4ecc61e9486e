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

// The strength to cover a w x h region with: `strength`, or with `cells`
// above 0 at least the region's larger side divided by `cells`, rounded up.
// A mosaic then leaves at most `cells` cells across the region, and a blur's
// kernel (2 × strength + 1) spans at least 2 / cells of it, at any size.
int strength_for_region(int w, int h, int strength, int cells);

// The sigma OpenCV derives for a Gaussian kernel of 2 × strength + 1.
double blur_sigma(int strength);

} // namespace veilcast
