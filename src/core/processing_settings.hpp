#pragma once

#include <string>

namespace veilcast {

// The values a preview or a batch run works with.
struct ProcessingSettings {
    double confidence = 0.3;        // detector score threshold, a fraction
    int min_face_size = 10;         // pixels; smaller boxes are dropped
    int strength = 16;              // mosaic block size or blur radius, pixels
    std::string target_mode = "face";  // "face" or "eyes"; anything else is "face"
    std::string effect_mode = "mosaic"; // "mosaic" or "blur"; anything else blurs
    double eye_w_factor = 2.2;
    double eye_h_factor = 0.8;

    friend bool operator==(const ProcessingSettings&, const ProcessingSettings&) = default;
};

} // namespace veilcast
