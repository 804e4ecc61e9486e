/*
 * Builds test images: seeded random noise, any image written to disk in the format its extension
 * names, and a shared portrait centred on a grey canvas. An empty image passed to write_image
 * becomes 64 x 48 noise.
 */
#include "support/image_fixtures.hpp"

#include "support/test_environment.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <stdexcept>
#include <vector>

namespace veilcast::test {

cv::Mat noise_image(int w, int h, unsigned seed) {
    cv::Mat img(h, w, CV_8UC3);
    std::mt19937 random(seed);
    // Three draws per pixel, so one seed always yields the same picture for the same size.
    for (auto it = img.begin<cv::Vec3b>(); it != img.end<cv::Vec3b>(); ++it) {
        *it = {static_cast<uchar>(random()), static_cast<uchar>(random()), static_cast<uchar>(random())};
    }
    return img;
}

void write_image(const std::filesystem::path& path, const cv::Mat& image) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<uchar> bytes;
    cv::imencode(path.extension().string(), image.empty() ? noise_image(64, 48) : image, bytes);
    write_bytes(path, std::string(bytes.begin(), bytes.end()));
}

cv::Mat portrait_image(int number, int w, int h) {
    const cv::Mat portrait = cv::imread(portrait_path(number).string(), cv::IMREAD_COLOR);
    if (portrait.empty()) {
        throw std::runtime_error("cannot read " + portrait_path(number).string());
    }
    cv::Mat canvas(h, w, CV_8UC3, cv::Scalar(128, 128, 128));
    const int side = std::min(w, h);
    // The portrait is scaled into a centred square of the shorter side, written straight into the
    // canvas; for 200 x 100 that square is 100 x 100 at x 50, leaving grey bars on both sides.
    cv::resize(portrait, canvas(cv::Rect((w - side) / 2, (h - side) / 2, side, side)), cv::Size(side, side), 0, 0,
               cv::INTER_AREA);
    return canvas;
}

} // namespace veilcast::test
