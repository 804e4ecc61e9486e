#pragma once

#include "detection/target_box.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace veilcast {

// Values in one YuNet detection row.
inline constexpr int detection_row_length = 15;

// Turns one detection row (face box at 0..3, right eye at 4..5, left eye at
// 6..7) into the box to cover in an image of `w` x `h` pixels: the face with
// a 15 % margin, or with `target_mode` "eyes" the band across the eyes. Kept
// only when both sides reach `min_face_size`; every kept box lies wholly
// inside the image.
//
// Landmark-derived values are computed in single precision and the rest in
// double precision, exactly as the detector's float rows and the double
// factors meet; this decides boxes to the pixel (see the tests).
std::optional<TargetBox> target_box_for_row(std::span<const float> row, int w, int h, std::string_view target_mode,
                                            double eye_w_factor, double eye_h_factor, int min_face_size);

// The Euclidean distance of (dx, dy), exact and rounded once to single
// precision.
float correctly_rounded_hypot(float dx, float dy);

} // namespace veilcast
