#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace veilcast {

// Where the face model comes from and what its bytes must hash to.
struct ModelSource {
    std::string url;
    std::string sha256_hex; // lower case
    std::uintmax_t max_bytes = 16u << 20;
};

// The published YuNet 2023mar model of the OpenCV model zoo.
ModelSource published_yunet_model();

// Downloads `source` to `target`. The bytes go to a temporary file beside the
// target, which becomes the target only when its SHA-256 matches; on any
// failure nothing is left at the target or beside it. Throws TracedError with
// the cause (connection, HTTP status, size, hash) in its message.
void download_model(const ModelSource& source, const std::filesystem::path& target);

} // namespace veilcast
