/*
 * Runs a batch in order on one detector, passing each image through read, cover and write stages.
 * Each outcome and the progress are reported through optional callbacks.
 */
#include "pipeline/batch_run.hpp"

#include "pipeline/image_stages.hpp"

namespace veilcast {
namespace {

// A null flag counts as unset, so either control may be left out.
bool is_set(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load();
}

} // namespace

BatchEnd run_batch(const BatchJob& job, const BatchControl& control) {
    const ProcessingSettings& s = job.settings;
    FaceDetector detector(s.confidence, s.min_face_size, job.model_source);
    const std::size_t total = job.image_paths.size();
    for (std::size_t i = 0; i < total; ++i) {
        // Abandon is checked before each image and again between covering and writing, so an
        // abandoned image is never written and gets no callbacks.
        if (is_set(control.abandon)) {
            return BatchEnd::abandoned;
        }
        if (is_set(control.stop_requested)) {
            break;
        }
        ImageInFlight item = read_stage(job, i);
        if (item.outcome.status != ImageStatus::unreadable) {
            cover_stage(item, detector, s);
            if (is_set(control.abandon)) {
                return BatchEnd::abandoned;
            }
            write_stage(item, job);
        }
        if (control.image_outcome) {
            control.image_outcome(item.outcome);
        }
        if (control.image_done) {
            control.image_done(i + 1, total);
        }
    }
    detector.close();
    // A stop that arrives after the last image still reports stopped.
    return is_set(control.stop_requested) ? BatchEnd::stopped : BatchEnd::completed;
}

} // namespace veilcast
