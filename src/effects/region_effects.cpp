#include "effects/region_effects.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>

namespace veilcast {

cv::Mat& process_roi(cv::Mat& image, int x, int y, int w, int h, int strength, std::string_view effect_type) {
    // 64-bit so that boxes near the int limits clip instead of overflowing.
    const std::int64_t x1 = std::max<std::int64_t>(0, x);
    const std::int64_t y1 = std::max<std::int64_t>(0, y);
    const std::int64_t x2 = std::min<std::int64_t>(image.cols, std::int64_t{x} + w);
    const std::int64_t y2 = std::min<std::int64_t>(image.rows, std::int64_t{y} + h);
    const int box_w = static_cast<int>(x2 - x1);
    const int box_h = static_cast<int>(y2 - y1);
    if (x2 - x1 <= 0 || y2 - y1 <= 0) {
        return image;
    }
    cv::Mat region = image(cv::Rect(static_cast<int>(x1), static_cast<int>(y1), box_w, box_h));

    if (effect_type == "mosaic") {
        const int block_size = std::max(2, strength);
        const int small_w = std::max(1, box_w / block_size);
        const int small_h = std::max(1, box_h / block_size);
        cv::Mat small;
        cv::resize(region, small, cv::Size(small_w, small_h), 0, 0, cv::INTER_LINEAR);
        // Same size and type as the view, so resize writes straight into the image.
        cv::resize(small, region, region.size(), 0, 0, cv::INTER_NEAREST);
    } else {
        const std::int64_t ksize = std::int64_t{strength} * 2 + 1;
        CV_Assert(ksize > 0 && ksize <= 0x7fffffff);
        const int k = static_cast<int>(ksize);
        // ISOLATED keeps pixels outside the region out of the filter.
        cv::GaussianBlur(region, region, cv::Size(k, k), 0, 0, cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
    }
    CV_Assert(region.data == image.data + y1 * static_cast<std::int64_t>(image.step) + x1 * image.elemSize());
    return image;
}

int strength_for_region(int w, int h, int strength, int cells) {
    if (cells <= 0) {
        return strength;
    }
    const std::int64_t side = std::max<std::int64_t>(0, std::max(w, h));
    const std::int64_t relative = (side + cells - 1) / cells;
    return static_cast<int>(std::max<std::int64_t>(strength, std::min<std::int64_t>(relative, 0x3fffffff)));
}

double blur_sigma(int strength) {
    // getGaussianKernel's rule for sigma <= 0: 0.3 × ((ksize − 1) / 2 − 1) + 0.8.
    return 0.3 * (static_cast<double>(strength) - 1) + 0.8;
}

} // namespace veilcast
