#include "detection/target_regions.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace veilcast {
namespace {

// Whole numbers derived from a detection stay far inside int range for any
// real image; a row beyond this (never produced by the detector) is dropped
// instead of overflowing.
constexpr double coordinate_limit = 1 << 30;

bool usable(float v) {
    return std::isfinite(v) && std::fabs(v) < coordinate_limit;
}

// Toward zero. Saturates instead of overflowing, which only factors far
// outside any control's range can reach.
int truncate(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int>(std::trunc(std::clamp(v, -coordinate_limit, coordinate_limit)));
}

// Sign of (hi + lo - m2), where hi + lo is exact (lo is the rounding error of
// hi) and m2 is exact.
int compare_exact(double hi, double lo, double m2) {
    if (hi > 2 * m2) {
        return 1;
    }
    if (hi < m2 / 2) {
        return -1;
    }
    const double d = (hi - m2) + lo; // hi - m2 is exact here (Sterbenz)
    return (d > 0) - (d < 0);
}

std::optional<TargetBox> keep_if_large_enough(int bx, int by, int bw, int bh, int min_face_size) {
    if (bw >= min_face_size && bh >= min_face_size) {
        return TargetBox{bx, by, bw, bh};
    }
    return std::nullopt;
}

std::optional<TargetBox> face_region(int bx_face, int by_face, int bw_face, int bh_face, int w, int h,
                                     int min_face_size) {
    const int pad_w = truncate(bw_face * 0.15);
    const int pad_h = truncate(bh_face * 0.15);
    const int bx = std::max(0, bx_face - pad_w);
    const int by = std::max(0, by_face - pad_h);
    // A clamped left or top edge keeps the full padded size.
    const int bw = std::min(w - bx, bw_face + 2 * pad_w);
    const int bh = std::min(h - by, bh_face + 2 * pad_h);
    return keep_if_large_enough(bx, by, bw, bh, min_face_size);
}

// One axis of the eye band, as start and length. When the band is sized from
// the face box, the centre is either the single-precision eye centre (the
// half size is then rounded to single precision and subtracted there) or a
// double-precision fallback centre.
struct Axis {
    int start;
    int length;
};

Axis band_axis_from_face(bool eye_centre_used, float eye_centre, double fallback_centre, double size, int limit) {
    double start_real;
    if (eye_centre_used) {
        start_real = static_cast<double>(eye_centre - static_cast<float>(size / 2));
    } else {
        start_real = fallback_centre - size / 2;
    }
    const int start = truncate(std::max(0.0, start_real));
    const int length = truncate(std::min(static_cast<double>(limit - start), size));
    return {start, length};
}

Axis band_axis_from_eyes(float eye_centre, float size, int limit) {
    const float start_real = eye_centre - size / 2.0f;
    const int start = truncate(std::max(0.0, static_cast<double>(start_real)));
    const int length = truncate(std::min(static_cast<double>(limit - start), static_cast<double>(size)));
    return {start, length};
}

} // namespace

float correctly_rounded_hypot(float dx, float dy) {
    const double a = static_cast<double>(dx) * dx; // exact: 48 significant bits at most
    const double b = static_cast<double>(dy) * dy;
    const double hi = a + b;
    const double bb = hi - a;
    const double lo = (a - (hi - bb)) + (b - bb); // exact rounding error of a + b
    float f = static_cast<float>(std::sqrt(hi));
    // The double sqrt then float conversion can round twice; settle the
    // candidate against the exact sum of squares with exact midpoints.
    for (int step = 0; step < 2; ++step) {
        const float up = std::nextafter(f, INFINITY);
        const double mid_up = (static_cast<double>(f) + up) / 2; // 25 bits: exact
        const int above = compare_exact(hi, lo, mid_up * mid_up);
        if (above > 0 || (above == 0 && (std::bit_cast<std::uint32_t>(up) & 1u) == 0)) {
            f = up;
            continue;
        }
        if (f > 0) {
            const float down = std::nextafter(f, 0.0f);
            const double mid_down = (static_cast<double>(f) + down) / 2;
            const int below = compare_exact(hi, lo, mid_down * mid_down);
            if (below < 0 || (below == 0 && (std::bit_cast<std::uint32_t>(down) & 1u) == 0)) {
                f = down;
                continue;
            }
        }
        break;
    }
    return f;
}

std::optional<TargetBox> target_box_for_row(std::span<const float> row, int w, int h, std::string_view target_mode,
                                            double eye_w_factor, double eye_h_factor, int min_face_size) {
    const bool eyes = target_mode == "eyes";
    const std::size_t used = eyes ? 8 : 4;
    if (row.size() < used || !std::all_of(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(used), usable)) {
        return std::nullopt;
    }
    const int bx_face = truncate(row[0]);
    const int by_face = truncate(row[1]);
    const int bw_face = truncate(row[2]);
    const int bh_face = truncate(row[3]);

    if (!eyes) {
        return face_region(bx_face, by_face, bw_face, bh_face, w, h, min_face_size);
    }

    const float re_x = row[4];
    const float re_y = row[5];
    const float le_x = row[6];
    const float le_y = row[7];
    const float eye_center_x = (re_x + le_x) / 2.0f;
    const float eye_center_y = (re_y + le_y) / 2.0f;
    const float eye_dist = correctly_rounded_hypot(re_x - le_x, re_y - le_y);

    Axis x_axis{};
    Axis y_axis{};
    if (static_cast<double>(eye_dist) < bw_face * 0.25) {
        // Eyes too close together to size the band: size it from the face box.
        const double eye_w = bw_face * (eye_w_factor * 0.5);
        const double eye_h = bh_face * (eye_h_factor * 0.35);
        const bool x_inside = eye_center_x >= 0 && static_cast<double>(eye_center_x) <= w;
        const bool y_inside = eye_center_y >= 0 && static_cast<double>(eye_center_y) <= h;
        x_axis = band_axis_from_face(x_inside, eye_center_x, bx_face + bw_face / 2.0, eye_w, w);
        y_axis = band_axis_from_face(y_inside, eye_center_y, by_face + bh_face * 0.3, eye_h, h);
    } else {
        const float eye_w = static_cast<float>(eye_w_factor) * eye_dist;
        const float eye_h = static_cast<float>(eye_h_factor) * eye_dist;
        x_axis = band_axis_from_eyes(eye_center_x, eye_w, w);
        y_axis = band_axis_from_eyes(eye_center_y, eye_h, h);
    }
    return keep_if_large_enough(x_axis.start, y_axis.start, x_axis.length, y_axis.length, min_face_size);
}

} // namespace veilcast
