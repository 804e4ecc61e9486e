#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace veilcast {

// Reads a whole file and decodes it by its content (never by its name) into
// an 8-bit BGR image. Returns an empty Mat when the file cannot be read (one
// "imread error: " line on standard output) or when no decoder takes its
// content (no line). JPEG, PNG, BMP and WebP content is decoded; anything
// else counts as undecodable.
cv::Mat imread_unicode(const std::filesystem::path& file_path);

// Decodes the bytes of an image file as imread_unicode does (JPEG, PNG, BMP,
// WebP), throwing what OpenCV throws. OpenCV refuses headers that claim more
// than 2^30 pixels.
cv::Mat decode_image(std::span<const std::uint8_t> bytes);

// Encodes `img` by the extension of `file_path` and writes it there,
// replacing any earlier file only once every byte is on disk. Returns false,
// with one "imwrite error: " line on standard output, when no encoder takes
// the extension or the file cannot be written; false without a line when the
// encoder declines the image.
bool imwrite_unicode(const std::filesystem::path& file_path, const cv::Mat& img);

// The extension `imwrite_unicode` encodes by: from the last dot of the last
// path component on, in its own letter case; empty when that component has
// no dot or only leading dots (".png").
std::string image_extension(const std::filesystem::path& file_path);

} // namespace veilcast
