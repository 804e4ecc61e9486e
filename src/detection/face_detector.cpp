/*
 * Wraps OpenCV's YuNet FaceDetectorYN. The constructor fetches the model file when nothing of its
 * name exists, then creates the detector, throwing a TracedError with the cause nested if either
 * step fails. detect_scored runs detection through detect_rows_in_mode, which calls back into
 * detect_rows or detect_rows_at_level. It then turns each row into a box with target_box_for_row,
 * and detect drops the scores.
 */
#include "detection/face_detector.hpp"

#include "core/failure_report.hpp"
#include "core/traced_error.hpp"
#include "detection/detection_modes.hpp"
#include "detection/target_regions.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace veilcast {
namespace {

int stored_min_face_size(double given) {
    // Fractions are cut off, and any value not above 5, NaN included, becomes 5: 10.7 gives 10 and
    // 3 gives 5. Values from 1e9 up are clamped before the int cast.
    const double truncated = std::trunc(given);
    if (!(truncated > 5)) {
        return 5;
    }
    return truncated >= 1e9 ? 1000000000 : static_cast<int>(truncated);
}

[[noreturn]] void fail_with_cause(const std::string& prefix) {
    // Must run inside a catch block: the current exception becomes the nested cause, and its
    // message is appended to the prefix so the outer message alone still says why.
    std::throw_with_nested(TracedError(prefix + failure_message(std::current_exception())));
}

} // namespace

FaceDetector::FaceDetector(double confidence_, double min_face_size_, const ModelSource& source)
    : confidence(confidence_), min_face_size(stored_min_face_size(min_face_size_)), model_path(model_file_name) {
    std::error_code ec;
    // Anything of that name counts as the model, a folder too: it is never
    // fetched again over something the user put there.
    if (!std::filesystem::exists(std::filesystem::symlink_status(model_path, ec))) {
        try {
            download_model(source, model_path);
        } catch (...) {
            fail_with_cause("YuNetモデルのダウンロードに失敗しました: ");
        }
    }
    try {
        detector =
            cv::FaceDetectorYN::create(model_path, "", cv::Size(320, 320), static_cast<float>(confidence), 0.3f, 5000);
        if (!detector) {
            throw std::runtime_error("FaceDetectorYN::create returned nothing");
        }
    } catch (...) {
        fail_with_cause("FaceDetectorYNの初期化に失敗しました: ");
    }
}

cv::Mat FaceDetector::detect_rows(const cv::Mat& bgr_image) {
    if (bgr_image.empty()) {
        return {};
    }
    // Always at the image's own size; the size given at creation is a placeholder.
    detector->setInputSize(bgr_image.size());
    // Set on every call, so a confidence changed after construction still applies.
    detector->setScoreThreshold(static_cast<float>(confidence));
    cv::Mat faces;
    detector->detect(bgr_image, faces);
    return faces;
}

cv::Mat FaceDetector::detect_rows_at_level(const cv::Mat& level_image, std::size_t level) {
    if (level == 0) {
        return detect_rows(level_image);
    }
    if (level_image.empty()) {
        return {};
    }
    // Detectors for levels 1 and up are made on first use, with level n at index n-1; a four-level
    // pyramid creates three extra detectors once and reuses them for later images.
    while (level_detectors_.size() < level) {
        level_detectors_.push_back(
            cv::FaceDetectorYN::create(model_path, "", cv::Size(320, 320), static_cast<float>(confidence), 0.3f, 5000));
    }
    cv::FaceDetectorYN& at_level = *level_detectors_[level - 1];
    at_level.setInputSize(level_image.size());
    at_level.setScoreThreshold(static_cast<float>(confidence));
    cv::Mat faces;
    at_level.detect(level_image, faces);
    return faces;
}

std::vector<ScoredBox> FaceDetector::detect_scored(const cv::Mat& bgr_image, std::string_view target_mode,
                                                   double eye_w_factor, double eye_h_factor, DetectMode mode) {
    std::vector<ScoredBox> boxes;
    const cv::Mat faces = detect_rows_in_mode(*this, bgr_image, mode);
    if (faces.empty()) {
        return boxes;
    }
    // Rows must be float and hold at least the 15 values the indexing below reads.
    CV_Assert(faces.type() == CV_32F && faces.cols >= detection_row_length);
    for (int r = 0; r < faces.rows; ++r) {
        const float* row = faces.ptr<float>(r);
        // Rows for which target_box_for_row returns nothing are dropped, so there can be fewer
        // boxes than rows.
        if (auto box = target_box_for_row({row, static_cast<std::size_t>(faces.cols)}, bgr_image.cols, bgr_image.rows,
                                          target_mode, eye_w_factor, eye_h_factor, min_face_size)) {
            boxes.push_back({*box, row[14]});
        }
    }
    return boxes;
}

std::vector<TargetBox> FaceDetector::detect(const cv::Mat& bgr_image, std::string_view target_mode, double eye_w_factor,
                                            double eye_h_factor) {
    std::vector<TargetBox> boxes;
    // Always the full mode, since detect_scored's default is used.
    for (const ScoredBox& scored : detect_scored(bgr_image, target_mode, eye_w_factor, eye_h_factor)) {
        boxes.push_back(scored.box);
    }
    return boxes;
}

} // namespace veilcast
