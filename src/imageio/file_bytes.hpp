#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace veilcast {

// The whole content of a file. Throws std::system_error naming the path and
// the cause when the file cannot be opened or read.
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);

} // namespace veilcast
