/*
 * Implements the three fuzz target bodies that the header declares. Each one turns the raw input
 * into arguments, calls one library routine, and checks the result with require, which prints the
 * broken invariant and aborts so the fuzzer keeps the input. Bytes reads fixed-size values off the
 * front of the input and fills with zeros once the input runs out, so every input, even an empty
 * one, yields a full set of arguments. image_read also compares the process's open descriptor
 * count before and after decoding.
 */
#include "fuzz_bodies.hpp"

#include "detection/target_regions.hpp"
#include "effects/region_effects.hpp"
#include "imageio/image_io.hpp"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>

namespace veilcast::fuzz {
namespace {

// Reads values off the front of the input, zeros once it runs out.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Copies at most the bytes that remain into a value-initialized T. A 4-byte float with 2 bytes
    // left gets those 2 bytes and zeros for the rest; after that, size_ stays 0 and every later
    // take returns all zeros.
    template <typename T> T take() {
        T value{};
        const std::size_t n = std::min(sizeof(T), size_);
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Open file descriptors of the process (0 where /proc is not there).
std::size_t open_descriptors() {
    std::error_code ec;
    std::size_t count = 0;
    // With the error_code overloads, a missing /proc/self/fd sets ec and the loop never runs, so
    // both counts are 0 and the descriptor check passes without testing anything.
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        ++count;
    }
    return count;
}

} // namespace

void image_read(const std::uint8_t* data, std::size_t size) {
    const std::size_t fds_before = open_descriptors();
    cv::Mat image;
    // A cv::Exception from decoding counts as a refusal and leaves image empty, the same as a
    // decode that returns nothing.
    try {
        image = decode_image({data, size});
    } catch (const cv::Exception&) {
        // refused, as imread_unicode reports it
    }
    require(image.empty() || image.type() == CV_8UC3, "decoded images are 8-bit BGR");
    // A descriptor that decoding opened and never closed would raise the second count above the
    // first.
    require(open_descriptors() == fds_before, "no file descriptor is left open");
}

void region_rule(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    // The floats are raw bit patterns from the input, so the row can hold NaN, infinities and huge
    // values.
    float row[detection_row_length];
    for (float& v : row) {
        v = in.take<float>();
    }
    // Read as uint16, so each image side is between 0 and 65535, zero included.
    const int w = static_cast<int>(in.take<std::uint16_t>());
    const int h = static_cast<int>(in.take<std::uint16_t>());
    const bool eyes = in.take<std::uint8_t>() & 1;
    const double eye_w = in.take<double>();
    const double eye_h = in.take<double>();
    // Clamped up to 5, so the minimum size is between 5 and 255.
    const int min_size = std::max(5, static_cast<int>(in.take<std::uint8_t>()));
    const auto box = target_box_for_row(row, w, h, eyes ? "eyes" : "face", eye_w, eye_h, min_size);
    if (box) {
        require(box->x >= 0 && box->y >= 0, "box starts inside the image");
        // The sums are done in 64 bits so that a box near the int limit cannot overflow inside the
        // check itself.
        require(std::int64_t{box->x} + box->w <= w && std::int64_t{box->y} + box->h <= h, "box ends inside the image");
        require(box->w >= min_size && box->h >= min_size, "box reaches the minimum size");
    }
}

void effects(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    // Each side is between 1 and 64 and never 0, so the Mat below is always a real image.
    const int w = 1 + in.take<std::uint8_t>() % 64;
    const int h = 1 + in.take<std::uint8_t>() % 64;
    // The box takes any int32 values: negative, far outside the image, or large enough that x + bw
    // overflows int.
    const int x = in.take<std::int32_t>();
    const int y = in.take<std::int32_t>();
    const int bw = in.take<std::int32_t>();
    const int bh = in.take<std::int32_t>();
    const bool mosaic = in.take<std::uint8_t>() & 1;
    // Strengths the program can produce: the sliders' 3 to 60, or relative
    // to a region, at most its larger side.
    const int strength = in.take<std::uint16_t>() % (2 * std::max(w, h) + 61);
    const int cells = in.take<std::uint8_t>() % 65;
    cv::Mat image(h, w, CV_8UC3);
    cv::randu(image, 0, 256);
    const cv::Mat original = image.clone();
    // Only the strength calculation gets box sides clamped to 0..64. process_roi still receives
    // the unclamped box.
    const int relative = strength_for_region(std::clamp(bw, 0, 64), std::clamp(bh, 0, 64), strength, cells);
    process_roi(image, x, y, bw, bh, relative, mosaic ? "mosaic" : "blur");
    require(image.size() == original.size() && image.type() == original.type(), "same size and type");
    // The box clipped to the image, in 64 bits as boxes may reach the int limits.
    const std::int64_t x1 = std::max<std::int64_t>(0, x), y1 = std::max<std::int64_t>(0, y);
    const std::int64_t x2 = std::min<std::int64_t>(w, std::int64_t{x} + bw);
    const std::int64_t y2 = std::min<std::int64_t>(h, std::int64_t{y} + bh);
    // The mask is 255 at every pixel outside the clipped box and 0 inside it.
    cv::Mat outside(h, w, CV_8U, cv::Scalar(255));
    // If the box misses the image or has no area, the mask stays all 255, and then no pixel may
    // change at all.
    if (x2 > x1 && y2 > y1) {
        outside(
            cv::Rect(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1), static_cast<int>(y2 - y1)))
            .setTo(0);
    }
    cv::Mat differs; // per pixel: any channel changed
    cv::Mat channel_differs;
    // Reshaping gives h*w rows with one column per channel; compare writes 255 wherever a channel
    // value differs.
    cv::compare(image.reshape(1, h * w), original.reshape(1, h * w), channel_differs, cv::CMP_NE);
    // Taking the maximum across each row gives an h*w by 1 column that is 255 where any channel of
    // that pixel changed.
    cv::reduce(channel_differs, differs, 1, cv::REDUCE_MAX);
    cv::Mat changed_outside;
    // The mask is reshaped to the same h*w by 1 shape so the two can be combined element by
    // element.
    cv::bitwise_and(differs, outside.reshape(1, h * w), changed_outside);
    require(cv::countNonZero(changed_outside) == 0, "nothing outside the box changes");
}

} // namespace veilcast::fuzz
