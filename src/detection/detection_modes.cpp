/*
 * Runs the detector the way a DetectMode asks and returns rows in the original image's pixels.
 * full goes straight to FaceDetector::detect_rows. thorough and fast build a pyramid in
 * pyramid_rows, searching each level through detect_rows_at_level and keeping only the face sizes
 * that level answers for. Kept rows are scaled back with to_full_size and deduplicated by
 * merge_levels. fast differs from thorough only in first shrinking the image to
 * fast_mode_long_side.
 */
#include "detection/detection_modes.hpp"

#include "detection/face_detector.hpp"
#include "detection/target_regions.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veilcast {
namespace {

struct Candidate {
    // Indices 0 to 3 are the box as x, y, width and height, 4 to 13 further x,y pairs, and 14 the
    // score.
    cv::Mat row; // 1 x 15, full-size pixels
    cv::Rect2f box;
    float score = 0;
};

// Rows found on a resized copy, in the pixels of the original.
Candidate to_full_size(const float* row, double fx, double fy) {
    Candidate c;
    c.row = cv::Mat(1, detection_row_length, CV_32F);
    float* out = c.row.ptr<float>();
    // Even indices are x values scaled by fx, odd ones y values scaled by fy; on a level a third
    // the size fx is 3, so x=10 maps to x=30. The score at index 14 is copied unscaled.
    for (int i = 0; i < 14; ++i) {
        out[i] = static_cast<float>(row[i] * (i % 2 == 0 ? fx : fy));
    }
    out[14] = row[14];
    c.box = {out[0], out[1], out[2], out[3]};
    c.score = row[14];
    return c;
}

cv::Mat rows_of(const std::vector<Candidate>& candidates) {
    cv::Mat rows;
    for (const Candidate& c : candidates) {
        rows.push_back(c.row);
    }
    return rows;
}

float area(const cv::Rect2f& r) {
    return std::max(0.f, r.width) * std::max(0.f, r.height);
}

// Levels overlap in the face sizes they answer for, so one face can come from
// two of them. Of boxes that mostly cover the same face the best scored one
// stays.
std::vector<Candidate> merge_levels(std::vector<Candidate> candidates) {
    // A descending score sort, stable so that ties keep their level order, makes the first box of
    // any overlapping group the one kept.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<Candidate> kept;
    for (Candidate& c : candidates) {
        const bool same_face = std::any_of(kept.begin(), kept.end(), [&](const Candidate& k) {
            const float shared = area(c.box & k.box);
            const float smaller = std::min(area(c.box), area(k.box));
            // Overlap is measured against the smaller box. A 100x100 box and an 80x80 box inside
            // it share 6400 pixels, all of the smaller one, so the lower scored box is dropped.
            return smaller > 0 && shared >= 0.5f * smaller;
        });
        if (!same_face) {
            kept.push_back(std::move(c));
        }
    }
    return kept;
}

cv::Mat shrunk_to(const cv::Mat& image, int long_side) {
    const int own_long_side = std::max(image.cols, image.rows);
    // No resize happens when the long side already fits or the limit is 0 or less; callers
    // recognise that case by the shared data pointer.
    if (long_side <= 0 || own_long_side <= long_side) {
        return image;
    }
    const double scale = static_cast<double>(long_side) / own_long_side;
    // Example: 4000x3000 shrunk to 1920 gives a scale of 0.48 and a size of 1920x1440; each side
    // stays at least 1 pixel.
    const cv::Size size(std::max(1, static_cast<int>(std::lround(image.cols * scale))),
                        std::max(1, static_cast<int>(std::lround(image.rows * scale))));
    cv::Mat small;
    cv::resize(image, small, size, 0, 0, cv::INTER_AREA);
    return small;
}

// The pyramid from a copy no longer than `long_side` (the image itself when
// `long_side` is 0).
cv::Mat pyramid_rows(FaceDetector& detector, const cv::Mat& image, int long_side) {
    std::vector<Candidate> candidates;
    cv::Mat level = shrunk_to(image, long_side);
    // Example, thorough on 4000x3000: levels of 4000x3000, 1333x1000, 444x333 and 148x111, the
    // last being coarsest since 111 is at most 320. fast on the same image starts at 1920x1440,
    // then 640x480 and 213x160.
    for (std::size_t depth = 0;; ++depth) {
        const bool coarsest = std::min(level.cols, level.rows) <= pyramid_coarsest_short_side;
        // The factors are taken against the original image, not the level before, so each level's
        // rows map straight to full size.
        const double fx = static_cast<double>(image.cols) / level.cols;
        const double fy = static_cast<double>(image.rows) / level.rows;
        const cv::Mat rows = detector.detect_rows_at_level(level, depth);
        for (int r = 0; r < rows.rows; ++r) {
            const float* row = rows.ptr<float>(r);
            const float size = std::max(row[2], row[3]);
            // The coarsest level keeps large faces because no coarser level follows it, and level
            // 0 keeps small faces because no finer level exists.
            const bool too_big_here = size > pyramid_largest_face && !coarsest;
            const bool too_small_here = size < pyramid_smallest_face && depth > 0;
            if (!too_big_here && !too_small_here) {
                candidates.push_back(to_full_size(row, fx, fy));
            }
        }
        if (coarsest) {
            break;
        }
        cv::Mat next;
        cv::resize(level, next,
                   cv::Size(std::max(1, level.cols / pyramid_step), std::max(1, level.rows / pyramid_step)), 0, 0,
                   cv::INTER_AREA);
        level = next;
    }
    return rows_of(merge_levels(std::move(candidates)));
}

} // namespace

cv::Mat detect_rows_shrunk(FaceDetector& detector, const cv::Mat& image, int long_side) {
    const cv::Mat small = shrunk_to(image, long_side);
    // shrunk_to returns the image itself when no shrinking was needed, and then the rows are
    // already in the image's own pixels.
    if (small.data == image.data) {
        return detector.detect_rows(image);
    }
    // A single pass with no size filtering or merging, unlike the pyramid.
    const cv::Mat rows = detector.detect_rows(small);
    std::vector<Candidate> candidates;
    for (int r = 0; r < rows.rows; ++r) {
        candidates.push_back(to_full_size(rows.ptr<float>(r), static_cast<double>(image.cols) / small.cols,
                                          static_cast<double>(image.rows) / small.rows));
    }
    return rows_of(candidates);
}

cv::Mat detect_rows_pyramid(FaceDetector& detector, const cv::Mat& image, int long_side) {
    return pyramid_rows(detector, image, long_side);
}

cv::Mat detect_rows_in_mode(FaceDetector& detector, const cv::Mat& bgr_image, DetectMode mode) {
    if (bgr_image.empty()) {
        return {};
    }
    switch (mode) {
    case DetectMode::thorough: return pyramid_rows(detector, bgr_image, 0);
    // fast is the pyramid started from a shrunk copy, not detect_rows_shrunk.
    case DetectMode::fast: return pyramid_rows(detector, bgr_image, fast_mode_long_side);
    case DetectMode::full: break;
    }
    return detector.detect_rows(bgr_image);
}

std::optional<DetectMode> detect_mode_from_name(std::string_view name) {
    for (DetectMode mode : {DetectMode::full, DetectMode::thorough, DetectMode::fast}) {
        // Matching is exact and case-sensitive against detect_mode_name, so only "full",
        // "thorough" and "fast" parse.
        if (name == detect_mode_name(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

const char* detect_mode_name(DetectMode mode) {
    switch (mode) {
    case DetectMode::full: return "full";
    case DetectMode::thorough: return "thorough";
    case DetectMode::fast: return "fast";
    }
    // Reached only for a value outside the enum's named members.
    return "full";
}

} // namespace veilcast
