/*
 * Carries one image through reading, face covering and writing, each step filling in its part of
 * the image's outcome and timing itself with a steady clock. read_stage builds the ImageInFlight
 * and sets its number and source; cover_stage and write_stage then change that same item in place.
 * write_stage settles the final status: skipped, written or not written.
 */
#include "pipeline/image_stages.hpp"

#include "core/image_paths.hpp"
#include "imageio/image_io.hpp"
#include "pipeline/anonymise.hpp"

#include <chrono>
#include <iostream>

namespace veilcast {
namespace {

using Clock = std::chrono::steady_clock;

// Gives elapsed time in fractional seconds. The steady clock means a change to the system clock
// cannot make a stage's time negative.
double seconds_since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

} // namespace

ImageInFlight read_stage(const BatchJob& job, std::size_t index) {
    ImageInFlight item;
    // Numbers count from 1 for display, so index 0 becomes image 1.
    item.outcome.number = index + 1;
    item.outcome.source = job.image_paths[index];
    const auto started = Clock::now();
    item.image = imread_unicode(item.outcome.source);
    item.outcome.read_seconds = seconds_since(started);
    // An empty Mat is the only sign of a failed read. The later stages check for this status and
    // pass such an image by.
    if (item.image.empty()) {
        item.outcome.status = ImageStatus::unreadable;
    }
    return item;
}

void cover_stage(ImageInFlight& item, FaceDetector& detector, const ProcessingSettings& settings) {
    const auto started = Clock::now();
    item.outcome.boxes = anonymise(item.image, detector, settings);
    item.outcome.detect_seconds = seconds_since(started);
}

void write_stage(ImageInFlight& item, const BatchJob& job) {
    const auto started = Clock::now();
    ImageOutcome& outcome = item.outcome;
    outcome.output = mirrored_output_path(outcome.source, job.in_dir, job.out_dir);
    // A non-empty reason means the target must not be written. The check runs before any directory
    // is made, so a skipped image leaves nothing behind.
    outcome.reason = unsafe_output_reason(outcome.source, outcome.output, job.out_dir);
    if (!outcome.reason.empty()) {
        outcome.status = ImageStatus::skipped;
        std::cout << ("skipped: " + outcome.reason + "\n") << std::flush;
    } else {
        std::filesystem::create_directories(outcome.output.parent_path());
        // Missing parent folders are made first so that nested source folders are mirrored. A
        // false return from the encoder is recorded as not_written rather than raised.
        outcome.status = imwrite_unicode(outcome.output, item.image) ? ImageStatus::written : ImageStatus::not_written;
    }
    outcome.write_seconds = seconds_since(started);
}

} // namespace veilcast
