#include "app/window_text.hpp"

#include "core/path_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace veilcast {

QString whole_number_label(double value, const QString& unit) {
    return QString::number(static_cast<long long>(std::trunc(value))) + unit;
}

QString factor_label(double value) {
    // to_chars rounds the exact binary value, so a true tie (2.25) goes to
    // the even digit while 2.35, stored just above, goes up.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return QString::fromLatin1(text, static_cast<int>(result.ptr - text)) + "x";
}

namespace {

// The whole number near `exact_numerator / denominator` that keeps the
// picture's width-to-height ratio closest; `fixed_is_height` tells which side
// is fixed at `fixed`. Down on a tie.
int closest_side(std::int64_t width, std::int64_t height, std::int64_t fixed, bool fixed_is_height) {
    // The free side, exactly: fixed * width / height, or fixed * height / width.
    const std::int64_t num = fixed_is_height ? fixed * width : fixed * height;
    const std::int64_t den = fixed_is_height ? height : width;
    const std::int64_t down = std::max<std::int64_t>(1, num / den);
    const std::int64_t up = down + 1;
    if (num % den == 0) {
        return static_cast<int>(down);
    }
    // Distance of each candidate's ratio from width / height, compared
    // without division.
    bool up_closer;
    if (fixed_is_height) {
        // |c / fixed - w / h| grows with |c * h - fixed * w|.
        up_closer = std::llabs(up * height - num) < std::llabs(down * height - num);
    } else {
        // |fixed / c - w / h| = |fixed * h - c * w| / (c * h).
        const std::int64_t dist_down = std::llabs(fixed * height - down * width) * up;
        const std::int64_t dist_up = std::llabs(fixed * height - up * width) * down;
        up_closer = dist_up < dist_down;
    }
    return static_cast<int>(up_closer ? up : down);
}

} // namespace

QSize preview_display_size(int width, int height) {
    constexpr std::int64_t max_w = 750;
    constexpr std::int64_t max_h = 420;
    if (width <= max_w && height <= max_h) {
        return {width, height};
    }
    // 750 / 420 >= width / height, exactly.
    if (max_w * height >= max_h * width) {
        return {closest_side(width, height, max_h, true), static_cast<int>(max_h)};
    }
    return {static_cast<int>(max_w), closest_side(width, height, max_w, false)};
}

QString to_qstring(const std::filesystem::path& path) {
    return QString::fromStdString(path_to_utf8(path));
}

std::filesystem::path to_path(const QString& text) {
    return path_from_utf8(text.toStdString());
}

} // namespace veilcast
