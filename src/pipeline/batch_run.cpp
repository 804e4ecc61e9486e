#include "pipeline/batch_run.hpp"

#include "core/image_paths.hpp"
#include "imageio/image_io.hpp"
#include "pipeline/anonymise.hpp"

#include <iostream>

namespace veilcast {
namespace {

bool is_set(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load();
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
        const std::filesystem::path& source = job.image_paths[i];
        cv::Mat image = imread_unicode(source);
        if (!image.empty()) {
            anonymise(image, detector, s);
            if (is_set(control.abandon)) {
                return BatchEnd::abandoned;
            }
            const std::filesystem::path output = mirrored_output_path(source, job.in_dir, job.out_dir);
            if (const std::string reason = unsafe_output_reason(source, output, job.out_dir); !reason.empty()) {
                std::cout << ("skipped: " + reason + "\n") << std::flush;
            } else {
                std::filesystem::create_directories(output.parent_path());
                imwrite_unicode(output, image);
            }
        }
        if (control.image_done) {
            control.image_done(i + 1, total);
        }
    }
    detector.close();
    return is_set(control.stop_requested) ? BatchEnd::stopped : BatchEnd::completed;
}

} // namespace veilcast
