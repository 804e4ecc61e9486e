#pragma once

#include <cstddef>
#include <cstdint>

// What each fuzz target does with one input, shared by the libFuzzer
// programs and the test that replays the kept corpus. Each aborts when an
// invariant breaks.
namespace veilcast::fuzz {

// Decodes the bytes as an image file; whatever comes back is an 8-bit BGR
// image or nothing.
void image_read(const std::uint8_t* data, std::size_t size);

// One detection row, image size, mode, factors and minimum size from the
// bytes; a kept box lies inside the image with both sides at least the
// minimum.
void region_rule(const std::uint8_t* data, std::size_t size);

// An image of up to 64 x 64, a box anywhere, an effect and a strength (with
// or without relative cells) from the bytes; nothing outside the clipped box
// changes, nor the image's size and type.
void effects(const std::uint8_t* data, std::size_t size);

} // namespace veilcast::fuzz
