#pragma once

#include <opencv2/core/mat.hpp>

#include <filesystem>
#include <vector>

namespace veilcast::bench {

// One face pasted into a sweep photo: its box in the photo's pixels and the
// box's larger side.
struct LabelledFace {
    cv::Rect box;
    int size = 0;
};

struct SweepPhoto {
    cv::Mat image;
    std::vector<LabelledFace> faces;
};

// Face sizes in the sweep, larger box side in pixels.
std::vector<int> scale_sweep_sizes();

// 12-megapixel photos (4240 x 2832, upright for the biggest faces) holding
// faces of every size of scale_sweep_sizes(): three of each below 1024 pixels
// and one of each above, cut from the shared portraits with their hair and
// shoulders and pasted with soft edges onto backgrounds tiled from the
// portraits' own corners. Each portrait's face box is what the detector
// finds on it shrunk to 384 pixels (faces of about 650 at 1024). The same
// photos on every run.
std::vector<SweepPhoto> scale_sweep(const std::filesystem::path& portraits_dir,
                                    const std::filesystem::path& model_path);

} // namespace veilcast::bench
