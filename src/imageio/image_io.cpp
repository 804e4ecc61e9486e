#include "imageio/image_io.hpp"

#include "core/failure_report.hpp"
#include "core/path_text.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/file_bytes.hpp"

#include <opencv2/imgcodecs.hpp>

#include <exception>
#include <iostream>
#include <stdexcept>

namespace veilcast {
namespace {

// OpenCV's decoders take at most INT_MAX bytes.
constexpr std::size_t largest_image_file = 0x7fffffff;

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
