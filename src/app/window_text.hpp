#pragma once

#include <QSize>
#include <QString>

#include <filesystem>

namespace veilcast {

// "30%" style label text: the value truncated to a whole number, then `unit`.
QString whole_number_label(double value, const QString& unit);

// "2.2x" style label text: `value` rounded to one decimal place, an exact tie
// going to the even digit, then "x".
QString factor_label(double value);

// The size at which a picture of `width` x `height` is shown in the preview:
// unchanged when it fits 750 x 420, otherwise shrunk to fit with its aspect
// ratio kept as closely as whole pixels allow (never below 1).
QSize preview_display_size(int width, int height);

QString to_qstring(const std::filesystem::path& path);
std::filesystem::path to_path(const QString& text);

} // namespace veilcast
