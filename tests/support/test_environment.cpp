/*
 * Locates the shared test material under VEILCAST_SHARED_DIR, a path fixed at build time, and
 * gives tests scope-bound helpers: a fresh temporary folder, a switched working directory and a
 * redirected std::cout, each undone by its destructor. It also copies the model into a folder and
 * reads or writes whole files as raw bytes.
 */
#include "support/test_environment.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

namespace veilcast::test {

std::filesystem::path shared_dir() {
    return std::filesystem::path(VEILCAST_SHARED_DIR);
}

std::filesystem::path shared_model_path() {
    return shared_dir() / "models" / "face_detection_yunet_2023mar.onnx";
}

std::filesystem::path portrait_path(int number) {
    // 3 gives portrait_03.jpg.
    return shared_dir() / "images" / "portraits" / ("portrait_0" + std::to_string(number) + ".jpg");
}

TempDir::TempDir() {
    std::random_device random;
    for (;;) {
        path_ = std::filesystem::temp_directory_path() / ("veilcast-test-" + std::to_string(random()));
        // create_directory returns false when a folder of that name already exists, so a clash
        // draws another number.
        if (std::filesystem::create_directory(path_)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave folders without permissions behind.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}

// buffer_ is declared before previous_, so it exists when rdbuf swaps it in and hands back the old
// buffer.
StdoutCapture::StdoutCapture() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}

StdoutCapture::~StdoutCapture() {
    std::cout.rdbuf(previous_);
}

int StdoutCapture::line_count() const {
    int lines = 0;
    for (char c : buffer_.str()) {
        // Counts newlines, so "a\nb" counts 1.
        lines += c == '\n';
    }
    return lines;
}

bool copy_model_into(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(shared_model_path(), ec)) {
        return false;
    }
    std::filesystem::copy_file(shared_model_path(), dir / "face_detection_yunet_2023mar.onnx",
                               std::filesystem::copy_options::overwrite_existing);
    return true;
}

bool running_in_ci() {
    const char* ci = std::getenv("CI");
    // Only the exact value "true" counts.
    return ci != nullptr && std::string(ci) == "true";
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a short write both throw.
    if (!out) {
        throw std::runtime_error("cannot write test file " + path.string());
    }
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace veilcast::test
