#pragma once

#include <opencv2/core/mat.hpp>

#include <filesystem>

namespace veilcast::test {

// A w x h image of seeded noise: every pixel differs from its neighbours, so
// any effect shows.
cv::Mat noise_image(int w, int h, unsigned seed = 1);

// Writes `image` (noise when empty) under `path`, encoded by its extension,
// creating its folder.
void write_image(const std::filesystem::path& path, const cv::Mat& image = {});

// A shared portrait shrunk to fit `w` x `h` onto a grey canvas of that size:
// one face, small enough for quick detection.
cv::Mat portrait_image(int number, int w, int h);

} // namespace veilcast::test
