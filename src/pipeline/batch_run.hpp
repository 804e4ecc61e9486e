#pragma once

#include "core/processing_settings.hpp"
#include "detection/model_download.hpp"
#include "detection/target_box.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veilcast {

// Everything a batch run works from, taken when it starts.
struct BatchJob {
    ProcessingSettings settings;
    std::filesystem::path in_dir;
    std::filesystem::path out_dir;
    std::vector<std::filesystem::path> image_paths;
    ModelSource model_source = published_yunet_model();
};

enum class ImageStatus { written, unreadable, skipped, not_written };

// What became of one image of a run.
struct ImageOutcome {
    std::size_t number = 0; // from 1
    std::filesystem::path source;
    std::filesystem::path output;
    ImageStatus status = ImageStatus::written;
    std::string reason; // why it was skipped
    std::vector<ScoredBox> boxes;
    double read_seconds = 0;
    double detect_seconds = 0; // detection and effects
    double write_seconds = 0;
};

struct BatchControl {
    // Set by the user: the image in progress is finished, no further one starts.
    const std::atomic<bool>* stop_requested = nullptr;
    // Set when the program is ending: the image in progress is dropped at the
    // next stage boundary and nothing more is written.
    const std::atomic<bool>* abandon = nullptr;
    // After each image that was taken up, numbered from 1, with the total.
    std::function<void(std::size_t current, std::size_t total)> image_done;
    // Before image_done, with what became of the image.
    std::function<void(const ImageOutcome&)> image_outcome;
};

enum class BatchEnd { completed, stopped, abandoned };

// Runs the job on the calling thread with one detector: reads each image,
// covers its faces and writes it under the mirrored path. Unreadable images
// and results that cannot or must not be written (onto their own source, or
// outside the output folder) are skipped with one line on standard output and
// still count. Any other failure (detector, detection, an output folder)
// ends the run by throwing.
BatchEnd run_batch(const BatchJob& job, const BatchControl& control);

} // namespace veilcast
