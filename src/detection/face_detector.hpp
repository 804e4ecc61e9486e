#pragma once

#include "core/processing_settings.hpp"
#include "detection/model_download.hpp"
#include "detection/target_box.hpp"

#include <opencv2/core/mat.hpp>
#include <opencv2/objdetect/face.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace veilcast {

// YuNet face detection turned into the boxes to cover. Construction makes
// sure the model file is in the working directory (downloading it when
// nothing of its name exists there) and loads it.
class FaceDetector {
public:
    static constexpr const char* model_file_name = "face_detection_yunet_2023mar.onnx";

    // Throws std::runtime_error "YuNetモデルのダウンロードに失敗しました: …" or
    // "FaceDetectorYNの初期化に失敗しました: …" with the cause nested.
    explicit FaceDetector(double confidence = 0.3, double min_face_size = 10,
                          const ModelSource& source = published_yunet_model());

    // Boxes in the detector's order. An empty image gives none. OpenCV's own
    // failures pass through.
    std::vector<TargetBox> detect(const cv::Mat& bgr_image, std::string_view target_mode = "face",
                                  double eye_w_factor = 2.2, double eye_h_factor = 0.8);

    // The same boxes, each with its face's score; `mode` says how faces are
    // searched for (see detection_modes.hpp).
    std::vector<ScoredBox> detect_scored(const cv::Mat& bgr_image, std::string_view target_mode, double eye_w_factor,
                                         double eye_h_factor, DetectMode mode = DetectMode::full);

    // The detector's raw rows (15 values each) for the image, at its own size.
    cv::Mat detect_rows(const cv::Mat& bgr_image);

    // Rows for level `level` of an image pyramid (level 0 is detect_rows).
    // Each level has a detector of its own, so that switching between sizes
    // does not make the network set up its buffers again on every image.
    cv::Mat detect_rows_at_level(const cv::Mat& level_image, std::size_t level);

    // Nothing to release beyond what destruction releases; kept so callers
    // state where they are done with the detector.
    void close() {}

    double confidence;
    int min_face_size;
    std::string model_path;
    cv::Ptr<cv::FaceDetectorYN> detector;

private:
    std::vector<cv::Ptr<cv::FaceDetectorYN>> level_detectors_;
};

} // namespace veilcast
