/*
 * Tests detect_rows_in_mode, which runs a FaceDetector over a photo in full, thorough or fast mode
 * and returns 15-column detection rows. The expected face boxes come from detecting each numbered
 * portrait on its own and scaling that result to where the portrait is pasted on a plain canvas.
 * Agreement is measured as intersection over union. The detector is given a model source that
 * cannot be reached, so no test ever downloads.
 */
#include "detection/detection_modes.hpp"

#include "detection/face_detector.hpp"
#include "support/image_fixtures.hpp"
#include "support/local_http_server.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace veilcast {
namespace {

class DetectionModes : public test::ModelWorkspace {
protected:
    void SetUp() override {
        ModelWorkspace::SetUp();
        // If the base SetUp skipped or failed the test, building a detector would only add errors.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Confidence 0.7 and minimum face size 10.
        detector.emplace(0.7, 10, test::LocalHttpServer::unreachable_model_source());
    }

    // The portrait's face where the portrait is pasted at `where`: found on
    // the portrait shrunk to 384 pixels, where its face (about 240 pixels)
    // is well inside what the detector handles.
    cv::Rect2f face_when_pasted(int number, const cv::Rect& where) {
        const cv::Mat small = test::portrait_image(number, 384, 384);
        const cv::Mat rows = detector->detect_rows(small);
        EXPECT_EQ(rows.rows, 1);
        // Scale from the 384-pixel copy to the pasted size. Pasted 1400 wide, s is about 3.646, so
        // a box x of 50 lands at where.x + 182.3. Only the width is used, so the paste is assumed
        // square.
        const double s = where.width / 384.0;
        return {static_cast<float>(where.x + rows.at<float>(0, 0) * s),
                static_cast<float>(where.y + rows.at<float>(0, 1) * s), static_cast<float>(rows.at<float>(0, 2) * s),
                static_cast<float>(rows.at<float>(0, 3) * s)};
    }

    static cv::Mat canvas_with(cv::Size size, const std::vector<std::pair<int, cv::Rect>>& portraits) {
        // Each portrait is resized to its rectangle and copied into it, so every rectangle must
        // lie inside the canvas.
        cv::Mat canvas(size, CV_8UC3, cv::Scalar(110, 120, 130));
        for (const auto& [number, where] : portraits) {
            test::portrait_image(number, where.width, where.height).copyTo(canvas(where));
        }
        return canvas;
    }

    static float overlap(const cv::Rect2f& a, const cv::Rect2f& b) {
        // Intersection over union: the shared area divided by the area that either box covers. It
        // is 1 for identical boxes and 0 for disjoint ones.
        const float shared = (a & b).area();
        return shared / (a.area() + b.area() - shared);
    }

    static cv::Rect2f box_of(const cv::Mat& rows, int r) {
        // Columns 0 to 3 of a row are x, y, width and height.
        return {rows.at<float>(r, 0), rows.at<float>(r, 1), rows.at<float>(r, 2), rows.at<float>(r, 3)};
    }

    std::optional<FaceDetector> detector;
};

TEST_F(DetectionModes, ThoroughFindsAFaceTooBigForOnePassAsOneRegionAndKeepsASmallOne) {
    const cv::Rect big(100, 100, 1400, 1400); // a face of about 900 pixels
    const cv::Rect small(1560, 60, 64, 64);   // a face of about 40 pixels
    const cv::Mat photo = canvas_with({1700, 1560}, {{1, big}, {2, small}});
    const cv::Rect2f big_face = face_when_pasted(1, big);
    const cv::Rect2f small_face = face_when_pasted(2, small);

    // Thorough mode must report the face of about 900 pixels as one row rather than several
    // pieces, and still find the one of about 40 pixels.
    const cv::Mat rows = detect_rows_in_mode(*detector, photo, DetectMode::thorough);
    ASSERT_EQ(rows.rows, 2);
    ASSERT_EQ(rows.cols, 15);
    int big_found = 0, small_found = 0;
    for (int r = 0; r < rows.rows; ++r) {
        // Each row adds one for each face it matches, so exactly one row must match each face.
        big_found += overlap(box_of(rows, r), big_face) > 0.6f;
        small_found += overlap(box_of(rows, r), small_face) > 0.5f;
        // Column 14 is the score, and no kept row may fall below the confidence of 0.7.
        EXPECT_GE(rows.at<float>(r, 14), 0.7f);
    }
    EXPECT_EQ(big_found, 1);
    EXPECT_EQ(small_found, 1);
}

TEST_F(DetectionModes, FastIsThoroughOnSmallImagesAndMapsBoxesBackOnLargeOnes) {
    const cv::Mat small_photo = test::portrait_image(3, 640, 480);
    const cv::Mat thorough_rows = detect_rows_in_mode(*detector, small_photo, DetectMode::thorough);
    const cv::Mat fast_rows = detect_rows_in_mode(*detector, small_photo, DetectMode::fast);
    ASSERT_EQ(thorough_rows.rows, 1);
    ASSERT_EQ(thorough_rows.size(), fast_rows.size());
    // On a 640 x 480 image, fast mode gives exactly the thorough rows, with a largest difference
    // of zero.
    EXPECT_EQ(cv::norm(thorough_rows, fast_rows, cv::NORM_INF), 0);

    const cv::Rect where(1300, 500, 600, 600);
    // The canvas is 600 pixels wider than fast_mode_long_side, so fast mode must search a reduced
    // copy and still return boxes in the photo's own coordinates.
    const cv::Mat large_photo = canvas_with({fast_mode_long_side + 600, 1400}, {{4, where}});
    const cv::Mat rows = detect_rows_in_mode(*detector, large_photo, DetectMode::fast);
    ASSERT_EQ(rows.rows, 1);
    EXPECT_GT(overlap(box_of(rows, 0), face_when_pasted(4, where)), 0.6f);
    // The eyes come back inside the face box too.
    const cv::Rect2f face = box_of(rows, 0);
    for (int eye : {4, 6}) {
        // Columns 4-5 and 6-7 are the two eye points, and they must be scaled back along with the
        // box.
        EXPECT_TRUE(face.contains({rows.at<float>(0, eye), rows.at<float>(0, eye + 1)})) << eye;
    }
}

TEST(DetectModeNames, ReadAndWrittenTheSameWay) {
    for (DetectMode mode : {DetectMode::full, DetectMode::thorough, DetectMode::fast}) {
        EXPECT_EQ(detect_mode_from_name(detect_mode_name(mode)), mode);
    }
    // Names are matched exactly, so "Full" is refused.
    EXPECT_FALSE(detect_mode_from_name("Full").has_value());
}

} // namespace
} // namespace veilcast
