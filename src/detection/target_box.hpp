#pragma once

namespace veilcast {

// A rectangle to cover, in pixels of the image detection ran on.
struct TargetBox {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    friend bool operator==(const TargetBox&, const TargetBox&) = default;
};

// A box with the detector's score for the face it came from.
struct ScoredBox {
    TargetBox box;
    float score = 0;
    int strength = 0; // the effect strength the box was covered with, once covered
};

} // namespace veilcast
