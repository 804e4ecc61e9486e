#pragma once

#include <filesystem>
#include <string>

namespace veilcast {

// UTF-8 text of a path, for messages. Never throws on any platform, unlike
// path::string() on Windows.
std::string path_to_utf8(const std::filesystem::path& path);

// A path from UTF-8 text.
std::filesystem::path path_from_utf8(const std::string& text);

} // namespace veilcast
