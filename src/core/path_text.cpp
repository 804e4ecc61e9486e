/*
 * Converts between paths and UTF-8 std::string by copying the bytes of path::u8string, treating
 * char8_t as char with no other conversion.
 */
#include "core/path_text.hpp"

namespace veilcast {

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

} // namespace veilcast
