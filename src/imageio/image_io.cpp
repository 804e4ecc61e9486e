#include "imageio/image_io.hpp"

#include "core/failure_report.hpp"
#include "core/path_text.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/file_bytes.hpp"

#include <opencv2/imgcodecs.hpp>

#include <exception>
#include <iostream>

namespace veilcast {
namespace {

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

cv::Mat imread_unicode(const std::filesystem::path& file_path) {
    try {
        const std::vector<std::uint8_t> bytes = read_file_bytes(file_path);
        // OpenCV raises for an empty buffer rather than returning nothing.
        return cv::imdecode(bytes, cv::IMREAD_COLOR);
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
