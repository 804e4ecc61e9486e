#pragma once

#include <opencv2/core/mat.hpp>

#include <filesystem>

namespace veilcast::bench {

// A photo of about `megapixels` (3:2) made of a soft background with the six
// shared portraits pasted in at sizes that keep their faces within the
// detector's comfortable range.
cv::Mat generated_photo(const std::filesystem::path& portraits_dir, double megapixels);

} // namespace veilcast::bench
