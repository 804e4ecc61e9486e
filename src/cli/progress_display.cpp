/*
 * Formats command-line progress: progress_line for streams that are not terminals, progress_bar
 * for one line redrawn in place. Both take their rate and remaining time from one calculation, the
 * average speed so far.
 */
#include "cli/progress_display.hpp"

#include <algorithm>
#include <cstdio>

namespace veilcast {
namespace {

struct Rates {
    double per_second = 0;
    double eta_seconds = 0;
};

Rates rates_of(std::size_t done, std::size_t total, double elapsed) {
    Rates r;
    // With nothing done or no time elapsed both figures stay 0, so nothing is divided by zero.
    if (done > 0 && elapsed > 0) {
        r.per_second = static_cast<double>(done) / elapsed;
        // min keeps done above total from wrapping the unsigned subtraction; 30 of 120 done in 12
        // s gives 2.5 images/s and ETA 36 s.
        r.eta_seconds = static_cast<double>(total - std::min(done, total)) / r.per_second;
    }
    return r;
}

} // namespace

std::string progress_line(std::size_t done, std::size_t total, double elapsed_seconds) {
    const Rates r = rates_of(done, total, elapsed_seconds);
    char line[160];
    std::snprintf(line, sizeof line, "%zu/%zu images, %.2f images/s, ETA %.0f s", done, total, r.per_second,
                  r.eta_seconds);
    return line;
}

std::string progress_bar(std::size_t done, std::size_t total, double elapsed_seconds, int bar_width) {
    const Rates r = rates_of(done, total, elapsed_seconds);
    // The bar is at least one character wide.
    const std::size_t width = static_cast<std::size_t>(std::max(1, bar_width));
    // Integer division rounds down: 30 of 120 on width 40 fills 10; an empty batch shows a full
    // bar, and done above total is capped at the width.
    const std::size_t filled = total == 0 ? width : std::min(width, done * width / total);
    std::string text = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
    char figures[160];
    // Before the first image there is no rate yet, so dashes are shown instead of zeros.
    if (done == 0) {
        std::snprintf(figures, sizeof figures, "%zu/%zu  -- images/s  ETA --", done, total);
    } else {
        std::snprintf(figures, sizeof figures, "%zu/%zu  %.2f images/s  ETA %.0f s", done, total, r.per_second,
                      r.eta_seconds);
    }
    return text + figures;
}

} // namespace veilcast
