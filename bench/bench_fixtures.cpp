/*
 * Builds a 3:2 test photo of about the requested megapixels: a vertical colour gradient, then
 * square portrait tiles pasted in a grid. Tiles cycle through portrait_01 to portrait_06, and an
 * unreadable portrait throws.
 */
#include "bench_fixtures.hpp"

#include "imageio/image_io.hpp"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

namespace veilcast::bench {

cv::Mat generated_photo(const std::filesystem::path& portraits_dir, double megapixels) {
    // For 12 megapixels the width is round(sqrt(18e6)) = 4243 and the height is round(4243 / 1.5)
    // = 2829.
    const int width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 1.5)));
    const int height = static_cast<int>(std::lround(width / 1.5));
    cv::Mat photo(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        photo.row(y).setTo(cv::Scalar(90 + 60.0 * y / height, 120, 150 - 50.0 * y / height));
    }
    // Portraits of 1024 px hold faces of about 500 px; shown at 400 px their
    // faces are about 200 px, well inside what the detector finds.
    const int tile = std::min(400, std::min(width, height) / 2);
    int placed = 0;
    // Tiles start a quarter tile in and step one and a half tiles. At 12 MP (tile 400, step 600)
    // that gives 7 columns and 4 rows, so 28 portraits.
    for (int y = tile / 4; y + tile <= height; y += tile + tile / 2) {
        for (int x = tile / 4; x + tile <= width; x += tile + tile / 2) {
            const auto path = portraits_dir / ("portrait_0" + std::to_string(placed % 6 + 1) + ".jpg");
            const cv::Mat portrait = imread_unicode(path);
            if (portrait.empty()) {
                throw std::runtime_error("cannot read " + path.string());
            }
            cv::resize(portrait, photo(cv::Rect(x, y, tile, tile)), cv::Size(tile, tile), 0, 0, cv::INTER_AREA);
            ++placed;
        }
    }
    return photo;
}

} // namespace veilcast::bench
