#pragma once

#include <string>

namespace veilcast {

// How faces are searched for. `full` is the window's single pass over the
// image at its own size; the others are opt-in in the command line.
enum class DetectMode {
    full,     // one pass at the image's own size
    thorough, // a pyramid of sizes, each answering for the faces it sees well
    fast,     // one pass on a copy no longer than a set long side
};

// The values a preview or a batch run works with.
struct ProcessingSettings {
    double confidence = 0.3;            // detector score threshold, a fraction
    int min_face_size = 10;             // pixels; smaller boxes are dropped
    int strength = 16;                  // mosaic block size or blur radius, pixels
    std::string target_mode = "face";   // "face" or "eyes"; anything else is "face"
    std::string effect_mode = "mosaic"; // "mosaic" or "blur"; anything else blurs
    double eye_w_factor = 2.2;
    double eye_h_factor = 0.8;
    DetectMode detect_mode = DetectMode::full;
    // When above 0, the strength of each region grows with it so that a
    // mosaic leaves at most this many cells across it and a blur's kernel
    // keeps the same share of it; never below `strength`.
    int relative_cells = 0;

    friend bool operator==(const ProcessingSettings&, const ProcessingSettings&) = default;
};

} // namespace veilcast
