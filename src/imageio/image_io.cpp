#include "imageio/image_io.hpp"

#include "core/failure_report.hpp"
#include "core/path_text.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/file_bytes.hpp"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string_view>

namespace veilcast {
namespace {

// OpenCV's decoders take at most INT_MAX bytes.
constexpr std::size_t largest_image_file = 0x7fffffff;

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
    return bytes.size() >= at + magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// Only the formats the program lists files for are decoded, whatever the
// file's name: OpenCV's other decoders (Radiance HDR, Sun raster, PxM, PFM)
// read through a temporary file, and the HDR one leaks its descriptor on a
// damaged header, so a folder of such files would exhaust the process's
// descriptors and fail every later read and write.
bool is_listed_format(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    return starts_with(bytes, 0, "\xFF\xD8\xFF"sv) || starts_with(bytes, 0, "\x89PNG\r\n\x1A\n"sv) ||
           starts_with(bytes, 0, "BM"sv) || (starts_with(bytes, 0, "RIFF"sv) && starts_with(bytes, 8, "WEBP"sv));
}

void print_line(const std::string& prefix, std::string message) {
    // OpenCV ends its messages with a line break; the line has one of its own.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    // One write per line, so lines of two threads never interleave.
    std::cout << (prefix + message + "\n") << std::flush;
}

} // namespace

std::string image_extension(const std::filesystem::path& file_path) {
    const std::string name = path_to_utf8(file_path.filename());
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || name.find_first_not_of('.') > dot) {
        return {};
    }
    return name.substr(dot);
}

cv::Mat decode_image(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > largest_image_file) {
        throw std::length_error("an image file of more than 2 GiB is not read");
    }
    // An empty file still goes to OpenCV, which refuses it with an error.
    if (!bytes.empty() && !is_listed_format(bytes)) {
        return {};
    }
    // OpenCV raises for an empty buffer rather than returning nothing.
    const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8U, const_cast<std::uint8_t*>(bytes.data()));
    return cv::imdecode(buffer, cv::IMREAD_COLOR);
}

cv::Mat imread_unicode(const std::filesystem::path& file_path) {
    try {
        // Checked before reading, so that a huge file is not first read into memory.
        std::error_code ec;
        const auto size = std::filesystem::file_size(file_path, ec);
        if (!ec && size > largest_image_file) {
            throw std::length_error("'" + path_to_utf8(file_path) + "' is more than 2 GiB, too big to be read");
        }
        const std::vector<std::uint8_t> bytes = read_file_bytes(file_path);
        return decode_image(bytes);
    } catch (...) {
        print_line("imread error: ", failure_message(std::current_exception()));
        return {};
    }
}

bool imwrite_unicode(const std::filesystem::path& file_path, const cv::Mat& img) {
    try {
        std::vector<std::uint8_t> encoded;
        if (!cv::imencode(image_extension(file_path), img, encoded)) {
            return false;
        }
        write_file_atomically(file_path, encoded);
        return true;
    } catch (...) {
        print_line("imwrite error: ", failure_message(std::current_exception()));
        return false;
    }
}

} // namespace veilcast
