/*
 * Tests FaceDetector's settings, how it obtains its model file, and what detect_rows and detect
 * return on real portraits and on images without faces. The model is fetched through a
 * ModelSource. The tests pass an unreachable source or a local server, so nothing leaves the
 * machine. They run inside a temporary working folder because the model path is a bare file name
 * and so resolves there.
 */
#include "detection/face_detector.hpp"

#include "core/failure_report.hpp"
#include "imageio/image_io.hpp"
#include "support/local_http_server.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace veilcast {
namespace {

using test::TempDir;
using test::WorkingDirectory;

// A source that can only fail, so no test ever reaches an outside host.
ModelSource unreachable_source() {
    return test::LocalHttpServer::unreachable_model_source();
}

// Returns the failure report for whatever the constructor throws, or an empty string when
// construction succeeds. The detector is destroyed straight away.
std::string construction_failure(const ModelSource& source) {
    try {
        FaceDetector detector(0.3, 10, source);
    } catch (...) {
        return failure_report(std::current_exception());
    }
    return {};
}

using FaceDetectorWithModel = test::ModelWorkspace;

TEST(FaceDetectorSettings, MinimumFaceSizeIsTruncatedAndAtLeastFive) {
    TempDir dir;
    VEILCAST_REQUIRE_MODEL_IN(dir.path());
    WorkingDirectory cwd(dir.path());
    // Each pair is a given size and the size stored. The value is truncated toward zero (12.9 to
    // 12, 5.99 to 5), then raised to at least 5 (3.0 and -4.0 give 5).
    for (const auto& [given, stored] : {std::pair{3.0, 5}, {12.9, 12}, {-4.0, 5}, {150.0, 150}, {5.99, 5}}) {
        FaceDetector detector(0.42, given, unreachable_source());
        EXPECT_EQ(detector.min_face_size, stored) << given;
        EXPECT_EQ(detector.confidence, 0.42);
        EXPECT_EQ(detector.model_path, "face_detection_yunet_2023mar.onnx");
    }
}

TEST(FaceDetectorModel, MissingModelWithoutNetworkFailsWithTheDownloadMessageAndItsCause) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    // Two attempts, because a failed download must leave no model file behind. The second try must
    // then fail the same way instead of picking up a partial file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string report = construction_failure(unreachable_source());
        // "onnect" matches the connection failure whatever the case of its first letter. That
        // failure is the nested cause.
        const auto cause = report.find("onnect");
        // The outer message states that the YuNet model download failed. The report lists it after
        // its cause.
        const auto failure = report.find("YuNetモデルのダウンロードに失敗しました: ");
        ASSERT_NE(cause, std::string::npos) << report;
        ASSERT_NE(failure, std::string::npos) << report;
        EXPECT_LT(cause, failure) << "the cause comes first:\n" << report;
        EXPECT_FALSE(std::filesystem::exists("face_detection_yunet_2023mar.onnx"));
    }
}

TEST(FaceDetectorModel, SomethingUnloadableAtTheModelPathIsNeverFetchedAgain) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    test::LocalHttpServer server; // would serve anything asked of it
    // The published digest, so a body from this server would be accepted if it were ever fetched.
    const ModelSource local{server.url("/model.onnx"), published_yunet_model().sha256_hex};
    // An unloadable file already at the model path is used as it is. Each attempt fails at
    // initialisation, and the server never sees a request.
    test::write_bytes("face_detection_yunet_2023mar.onnx", "damaged");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string report = construction_failure(local);
        EXPECT_NE(report.find("FaceDetectorYNの初期化に失敗しました: "), std::string::npos) << report;
    }
    std::filesystem::remove("face_detection_yunet_2023mar.onnx");
    // A folder at the model path is likewise taken as present and is not replaced by a download.
    std::filesystem::create_directory("face_detection_yunet_2023mar.onnx");
    EXPECT_NE(construction_failure(local).find("FaceDetectorYNの初期化に失敗しました: "), std::string::npos);
    EXPECT_EQ(server.requests_served(), 0);
}

TEST_F(FaceDetectorWithModel, FindsTheFaceInEachPortraitWithBothEyesInTheBestBox) {
    FaceDetector detector(0.3, 10, unreachable_source());
    for (int n = 1; n <= 6; ++n) {
        const cv::Mat img = imread_unicode(test::portrait_path(n));
        ASSERT_FALSE(img.empty()) << n;
        const cv::Mat rows = detector.detect_rows(img);
        ASSERT_GE(rows.rows, 1) << "portrait " << n;
        int best = 0;
        // The best row is the one with the highest score in column 14.
        for (int r = 1; r < rows.rows; ++r) {
            if (rows.at<float>(r, 14) > rows.at<float>(best, 14)) {
                best = r;
            }
        }
        const cv::Rect2f face(rows.at<float>(best, 0), rows.at<float>(best, 1), rows.at<float>(best, 2),
                              rows.at<float>(best, 3));
        // Both eye landmarks (columns 4-5 and 6-7) must fall inside the best face box.
        EXPECT_TRUE(face.contains({rows.at<float>(best, 4), rows.at<float>(best, 5)})) << n;
        EXPECT_TRUE(face.contains({rows.at<float>(best, 6), rows.at<float>(best, 7)})) << n;
        // Searched at the image's own size: the faces (about 500 px) would
        // not fit a 320 x 320 input.
        EXPECT_GT(face.width, 320) << n;

        // Face mode with eye factors of 2.2 and 0.8. Every returned box's bottom-right pixel must
        // lie inside the image.
        const auto boxes = detector.detect(img, "face", 2.2, 0.8);
        ASSERT_FALSE(boxes.empty()) << n;
        for (const auto& box : boxes) {
            EXPECT_TRUE(cv::Rect(0, 0, img.cols, img.rows).contains(cv::Point(box.x + box.w - 1, box.y + box.h - 1)));
        }
    }
    detector.close();
}

TEST_F(FaceDetectorWithModel, EyeBandLiesInsideTheFaceBox) {
    FaceDetector detector(0.3, 10, unreachable_source());
    const cv::Mat img = imread_unicode(test::portrait_path(1));
    const auto faces = detector.detect(img, "face", 2.2, 0.8);
    const auto eyes = detector.detect(img, "eyes", 2.2, 0.8);
    ASSERT_FALSE(eyes.empty());
    const cv::Rect face(faces[0].x, faces[0].y, faces[0].w, faces[0].h);
    const cv::Rect band(eyes[0].x, eyes[0].y, eyes[0].w, eyes[0].h);
    // Intersecting the band with the face leaves the band unchanged only when it lies wholly
    // within the face box. The band must also be wider than it is tall.
    EXPECT_EQ((face & band), band);
    EXPECT_LT(band.height, band.width);
}

TEST_F(FaceDetectorWithModel, ImagesWithoutFacesGiveNoBoxes) {
    FaceDetector detector(0.3, 10, unreachable_source());
    // An empty Mat, a flat colour and a 3 x 3 image all give no boxes rather than an error.
    EXPECT_TRUE(detector.detect(cv::Mat(), "face", 2.2, 0.8).empty());
    cv::Mat flat(480, 640, CV_8UC3, cv::Scalar(90, 140, 200));
    EXPECT_TRUE(detector.detect(flat, "face", 2.2, 0.8).empty());
    cv::Mat tiny(3, 3, CV_8UC3, cv::Scalar::all(0));
    EXPECT_TRUE(detector.detect(tiny, "eyes", 2.2, 0.8).empty());
}

} // namespace
} // namespace veilcast
