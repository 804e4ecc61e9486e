/*
 * Detects once on the untouched image, then covers each box in place with a strength scaled to the
 * box's size. Each strength is recorded in the returned boxes, and each box is covered on the
 * result of earlier ones.
 */
#include "pipeline/anonymise.hpp"

#include "effects/region_effects.hpp"

namespace veilcast {

std::vector<ScoredBox> anonymise(cv::Mat& image, FaceDetector& detector, const ProcessingSettings& settings) {
    std::vector<ScoredBox> boxes = detector.detect_scored(image, settings.target_mode, settings.eye_w_factor,
                                                          settings.eye_h_factor, settings.detect_mode);
    for (ScoredBox& scored : boxes) {
        const TargetBox& box = scored.box;
        scored.strength = strength_for_region(box.w, box.h, settings.strength, settings.relative_cells);
        process_roi(image, box.x, box.y, box.w, box.h, scored.strength, settings.effect_mode);
    }
    return boxes;
}

} // namespace veilcast
