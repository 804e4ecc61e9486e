#include "pipeline/batch_run.hpp"

#include "core/image_paths.hpp"
#include "imageio/image_io.hpp"
#include "pipeline/anonymise.hpp"

#include <chrono>
#include <iostream>

namespace veilcast {
namespace {

using Clock = std::chrono::steady_clock;

bool is_set(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load();
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

BatchEnd run_batch(const BatchJob& job, const BatchControl& control) {
    const ProcessingSettings& s = job.settings;
    FaceDetector detector(s.confidence, s.min_face_size, job.model_source);
    const std::size_t total = job.image_paths.size();
    for (std::size_t i = 0; i < total; ++i) {
        if (is_set(control.abandon)) {
            return BatchEnd::abandoned;
        }
        if (is_set(control.stop_requested)) {
            break;
        }
        ImageOutcome outcome;
        outcome.number = i + 1;
        outcome.source = job.image_paths[i];
        const auto started = Clock::now();
        cv::Mat image = imread_unicode(outcome.source);
        const auto read = Clock::now();
        outcome.read_seconds = seconds_between(started, read);
        if (image.empty()) {
            outcome.status = ImageStatus::unreadable;
        } else {
            outcome.boxes = anonymise(image, detector, s);
            const auto covered = Clock::now();
            outcome.detect_seconds = seconds_between(read, covered);
            if (is_set(control.abandon)) {
                return BatchEnd::abandoned;
            }
            outcome.output = mirrored_output_path(outcome.source, job.in_dir, job.out_dir);
            outcome.reason = unsafe_output_reason(outcome.source, outcome.output, job.out_dir);
            if (!outcome.reason.empty()) {
                outcome.status = ImageStatus::skipped;
                std::cout << ("skipped: " + outcome.reason + "\n") << std::flush;
            } else {
                std::filesystem::create_directories(outcome.output.parent_path());
                outcome.status = imwrite_unicode(outcome.output, image) ? ImageStatus::written : ImageStatus::not_written;
            }
            outcome.write_seconds = seconds_between(covered, Clock::now());
        }
        if (control.image_outcome) {
            control.image_outcome(outcome);
        }
        if (control.image_done) {
            control.image_done(i + 1, total);
        }
    }
    detector.close();
    return is_set(control.stop_requested) ? BatchEnd::stopped : BatchEnd::completed;
}

} // namespace veilcast
