/*
 * Tests target_box_for_row, which turns one detection row (face box, eye landmarks, score) into
 * the integer box to cover in a width x height image. It works in face mode or eyes mode and drops
 * rows whose box would be non-finite, too large, beyond the image or below the minimum size. A
 * table of exact cases covers face margins, eye band sizing, float rounding and truncation, edge
 * handling and fallbacks. A sweep checks that every kept box lies inside the image, and
 * correctly_rounded_hypot is checked against long double.
 */
#include "detection/target_regions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace veilcast {
namespace {

// One table entry: its name doubles as the test name, followed by the first eight row values, the
// mode, the eye width and height factors, the minimum size, and the expected box or nullopt for a
// dropped row.
struct RegionCase {
    std::string name;
    std::array<float, 8> row; // face x, y, w, h, right eye x, y, left eye x, y
    std::string mode;
    double eye_w_factor;
    double eye_h_factor;
    int min_face_size;
    std::optional<TargetBox> expected;
};

std::ostream& operator<<(std::ostream& out, const RegionCase& c) {
    return out << c.name;
}

class TargetRegionTable : public testing::TestWithParam<RegionCase> {};

// All cases in a 1000 x 800 image.
TEST_P(TargetRegionTable, GivesTheExactBox) {
    const RegionCase& c = GetParam();
    // Values past the eighth stay zero, except the score, which is set to 0.9.
    std::array<float, detection_row_length> row{};
    std::copy(c.row.begin(), c.row.end(), row.begin());
    row[14] = 0.9f;
    const auto box = target_box_for_row(row, 1000, 800, c.mode, c.eye_w_factor, c.eye_h_factor, c.min_face_size);
    ASSERT_EQ(box.has_value(), c.expected.has_value());
    if (box) {
        EXPECT_EQ(*box, *c.expected) << "got (" << box->x << ", " << box->y << ", " << box->w << ", " << box->h
                                     << ")";
    }
}

const RegionCase region_cases[] = {
    // The worked examples.
    {"face_margins_30_and_36", {300, 200, 200, 240}, "face", 2.2, 0.8, 10, TargetBox{270, 164, 260, 312}},
    {"eyes_sized_by_distance", {300, 200, 200, 240, 350, 300, 430, 300}, "eyes", 2.2, 0.8, 10,
     TargetBox{302, 268, 176, 64}},
    {"eyes_sized_by_face_box", {300, 200, 200, 240, 395, 300, 405, 300}, "eyes", 2.2, 0.8, 10,
     TargetBox{290, 266, 220, 67}},
    {"eye_width_in_single_precision", {250, 150, 500, 400, 300, 300, 500, 300}, "eyes", 2.2, 0.8, 10,
     TargetBox{180, 220, 440, 160}},
    {"half_width_rounded_to_single_before_subtracting", {300, 200, 340, 340, 395, 300, 405, 300}, "eyes", 2.2,
     0.8, 10, TargetBox{213, 252, 374, 95}},
    {"band_height_truncates_13_999", {300, 200, 50, 50, 320, 215, 330, 215}, "eyes", 2.2, 0.8, 10,
     TargetBox{297, 208, 55, 13}},
    {"band_height_13_dropped_at_min_14", {300, 200, 50, 50, 320, 215, 330, 215}, "eyes", 2.2, 0.8, 14,
     std::nullopt},
    // Face mode edges.
    {"face_cut_at_right_edge", {850, 200, 150, 150}, "face", 2.2, 0.8, 10, TargetBox{828, 178, 172, 194}},
    {"clamped_left_edge_keeps_full_width", {-10, 100, 100, 100}, "face", 2.2, 0.8, 10,
     TargetBox{0, 85, 130, 130}},
    {"row_values_truncate_toward_zero", {-3.7f, 10.9f, 99.9f, 99.9f}, "face", 2.2, 0.8, 10,
     TargetBox{0, 0, 127, 127}},
    {"face_beyond_bottom_is_cut", {300, 795, 200, 240}, "face", 2.2, 0.8, 10, TargetBox{270, 759, 260, 41}},
    {"face_mostly_beyond_right_edge", {995, 200, 100, 100}, "face", 2.2, 0.8, 10, TargetBox{980, 185, 20, 130}},
    {"any_other_mode_is_face", {300, 200, 200, 240, 350, 300, 430, 300}, "Eyes", 2.2, 0.8, 10,
     TargetBox{270, 164, 260, 312}},
    // Eye mode edges.
    {"small_band_dropped_where_face_would_pass", {300, 200, 160, 160, 360, 300, 400, 300}, "eyes", 2.2, 0.3, 15,
     std::nullopt},
    {"distance_equal_to_quarter_width_uses_distance", {300, 200, 160, 160, 360, 300, 400, 300}, "eyes", 2.2, 0.3,
     12, TargetBox{336, 294, 88, 12}},
    {"distance_just_below_quarter_width_uses_face_box", {300, 200, 161, 160, 360, 300, 400, 300}, "eyes", 2.2,
     0.8, 10, TargetBox{291, 277, 177, 44}},
    {"coinciding_eyes_use_face_box", {300, 200, 200, 240, 400, 300, 400, 300}, "eyes", 2.2, 0.8, 10,
     TargetBox{290, 266, 220, 67}},
    {"eye_centre_left_of_image_falls_back_in_x_only", {0, 200, 200, 240, -20, 300, -10, 300}, "eyes", 2.2, 0.8,
     10, TargetBox{0, 266, 220, 67}},
    {"eye_centre_on_right_edge_counts_as_inside", {900, 200, 100, 100, 995, 300, 1005, 300}, "eyes", 2.2, 0.8,
     10, TargetBox{945, 286, 55, 27}},
    {"eye_centre_past_right_edge_falls_back", {900, 200, 100, 100, 996, 300, 1006, 300}, "eyes", 2.2, 0.8, 10,
     TargetBox{895, 286, 105, 27}},
    {"distance_band_centred_beyond_edge_kept", {900, 200, 100, 100, 990, 300, 1030, 300}, "eyes", 2.2, 0.8, 10,
     TargetBox{966, 284, 34, 32}},
    {"distance_band_starting_beyond_edge_dropped", {900, 200, 100, 100, 1040, 300, 1080, 300}, "eyes", 2.2, 0.8,
     10, std::nullopt},
    {"fractional_landmarks_and_factors", {300, 200, 200, 240, 350.3f, 300.7f, 430.9f, 302.2f}, "eyes", 2.7, 1.3,
     10, TargetBox{281, 249, 217, 104}},
    // Rows no detector produces are dropped rather than overflowing.
    {"non_finite_face_box_dropped", {std::numeric_limits<float>::quiet_NaN(), 200, 200, 240}, "face", 2.2, 0.8,
     10, std::nullopt},
    {"huge_face_box_dropped", {3e9f, 200, 200, 240}, "face", 2.2, 0.8, 10, std::nullopt},
};

// The case names become the test names, so each failure reports which case it was.
INSTANTIATE_TEST_SUITE_P(Cases, TargetRegionTable, testing::ValuesIn(region_cases),
                         [](const testing::TestParamInfo<RegionCase>& param_info) { return param_info.param.name; });

TEST(CorrectlyRoundedHypot, RoundsTheExactDistanceOnce) {
    EXPECT_EQ(correctly_rounded_hypot(3, 4), 5.0f);
    // Zero distance gives zero, and a negative dx gives a positive distance.
    EXPECT_EQ(correctly_rounded_hypot(0, 0), 0.0f);
    EXPECT_EQ(correctly_rounded_hypot(-80, 0), 80.0f);
    // Compare with long double where its extra precision settles the rounding.
    for (float dx : {1.1f, 37.25f, 123.456f, 0.001f, 4095.9f}) {
        for (float dy : {0.3f, 2.5f, 999.99f, 1e-3f}) {
            const long double exact = std::sqrt(static_cast<long double>(dx) * dx + static_cast<long double>(dy) * dy);
            EXPECT_EQ(correctly_rounded_hypot(dx, dy), static_cast<float>(exact)) << dx << ", " << dy;
        }
    }
}

TEST(TargetRegionRule, EveryKeptBoxLiesInsideTheImage) {
    // A sweep over positions around and beyond each edge, in both modes.
    for (const char* mode : {"face", "eyes"}) {
        for (float x = -150; x <= 1100; x += 37) {
            for (float y = -150; y <= 900; y += 41) {
                for (float size : {8.f, 60.f, 333.f}) {
                    const std::array<float, detection_row_length> row{x, y, size, size * 1.2f, x + size * 0.3f,
                                                                      y + size * 0.4f, x + size * 0.7f,
                                                                      y + size * 0.42f};
                    // Factors of 4.0 and 2.0 produce large bands near the edges, and the minimum
                    // size of 5 is what each kept side must reach.
                    const auto box = target_box_for_row(row, 1000, 800, mode, 4.0, 2.0, 5);
                    if (box) {
                        EXPECT_GE(box->x, 0);
                        EXPECT_GE(box->y, 0);
                        EXPECT_LE(box->x + box->w, 1000);
                        EXPECT_LE(box->y + box->h, 800);
                        EXPECT_GE(box->w, 5);
                        EXPECT_GE(box->h, 5);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace veilcast
