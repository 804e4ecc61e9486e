#pragma once

#include "detection/face_detector.hpp"
#include "pipeline/batch_run.hpp"

#include <opencv2/core/mat.hpp>

#include <cstddef>

namespace veilcast {

// One image on its way through a run: what has become of it so far and its
// pixels between the stages.
struct ImageInFlight {
    ImageOutcome outcome;
    cv::Mat image;
};

// Reads image number `index` (from 0) of the job. An image that cannot be
// read comes back empty with the status "unreadable".
ImageInFlight read_stage(const BatchJob& job, std::size_t index);

// Covers the faces of a read image in place.
void cover_stage(ImageInFlight& item, FaceDetector& detector, const ProcessingSettings& settings);

// Writes a covered image under its mirrored path, or skips it with one
// "skipped: " line on standard output when it must not be written there.
void write_stage(ImageInFlight& item, const BatchJob& job);

} // namespace veilcast
