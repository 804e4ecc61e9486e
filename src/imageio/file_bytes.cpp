/*
 * Reads a whole file into memory in 64 KiB chunks. Open and read failures become std::system_error
 * naming the path and errno, or EIO when errno stayed 0.
 */
#include "imageio/file_bytes.hpp"

#include "core/path_text.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace veilcast {

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    const auto fail = [&](const char* what, int err) {
        throw std::system_error(err != 0 ? err : EIO, std::generic_category(),
                                std::string(what) + " '" + path_to_utf8(path) + "'");
    };
    std::error_code ec;
    // A directory is refused up front with EISDIR rather than being treated as an empty or
    // unreadable stream.
    if (std::filesystem::is_directory(path, ec)) {
        fail("cannot read", EISDIR);
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("cannot open", errno);
    }
    std::vector<std::uint8_t> bytes;
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        // The last short read sets eof and fail but still copies its gcount bytes; only bad()
        // counts as an error.
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    if (in.bad()) {
        fail("cannot read", errno);
    }
    return bytes;
}

} // namespace veilcast
