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

} // namespace veilcast
