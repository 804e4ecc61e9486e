#pragma once

#include <cstddef>
#include <string>

namespace veilcast {

// "done/total images, R images/s, ETA S s": for logs and pipes.
std::string progress_line(std::size_t done, std::size_t total, double elapsed_seconds);

// The same figures behind a bar of `bar_width` cells, for a terminal line
// that is redrawn in place: "[#####.....] 12/40  1.25 images/s  ETA 22 s".
// The ETA shows "--" until the first image is done.
std::string progress_bar(std::size_t done, std::size_t total, double elapsed_seconds, int bar_width = 30);

} // namespace veilcast
