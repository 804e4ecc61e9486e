/*
 * Drives the main window's preview through its public widgets. A fixture writes one sample image
 * into a photos folder, answers the folder chooser with that folder and selects it. The tests then
 * check the preview label, the detection count and the stored sample. Cases cover a missing model
 * with no network, a detected face, agreement with the batch output and an image without faces.
 */
#include "app/window_text.hpp"
#include "app_fixture.hpp"
#include "support/image_fixtures.hpp"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace veilcast::test {
namespace {

namespace fs = std::filesystem;

// The preview's picture as BGR pixels.
cv::Mat shown_picture(const FaceMosaicApp& app) {
    // The pixmap is forced to packed 8-bit RGB so its bytes can be wrapped directly as a
    // three-channel OpenCV matrix.
    const QImage rgb = app.preview_label->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
    // The row stride is passed explicitly because QImage pads each row to a 32-bit boundary, so
    // bytesPerLine can exceed width times three. The matrix borrows rgb's buffer without copying
    // it.
    cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                 static_cast<std::size_t>(rgb.bytesPerLine()));
    cv::Mat bgr;
    // cvtColor writes into a fresh matrix, so the returned picture owns its pixels and stays valid
    // after rgb is destroyed on return.
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

class PreviewTest : public AppTest {
protected:
    void load(const cv::Mat& image) {
        write_image(dir / "photos" / "sample.png", image);
        services.chooser_answers = {to_qstring(dir / "photos")};
        // Selecting the folder is what produces the preview here: each test reads the label right
        // after load without pressing the preview button.
        app->select_input_dir();
    }
};

TEST_F(PreviewTest, AMissingModelWithoutNetworkShowsTheReportInThePreviewArea) {
    load(noise_image(40, 30));
    const QString text = app->preview_label->text();
    EXPECT_TRUE(text.startsWith("【プレビュー描画エラー】（※エラー内容をクリップボードにコピーしました）\n\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("YuNetモデルのダウンロードに失敗しました: "));
    EXPECT_TRUE(app->preview_label->pixmap().isNull());
    // The clipboard holds only the report body, everything after the first blank line, without the
    // header.
    EXPECT_EQ(services.clipboard, text.mid(text.indexOf("\n\n") + 2));
    EXPECT_EQ(app->count_label->text(), "検出数: - 件");
    EXPECT_TRUE(services.boxes.empty()) << "no dialog";
    // The failed download leaves no model file behind in the workspace.
    EXPECT_FALSE(fs::exists(dir / "face_detection_yunet_2023mar.onnx"));
}

class PreviewWithModelTest : public PreviewTest {
protected:
    void SetUp() override {
        PreviewTest::SetUp();
        VEILCAST_REQUIRE_MODEL_IN(dir.path());
    }
};

TEST_F(PreviewWithModelTest, ShowsTheAnonymisedSampleShrunkToFitWithItsCount) {
    const cv::Mat face = portrait_image(3, 1500, 1000);
    load(face);
    EXPECT_EQ(app->count_label->text(), "検出数: 1 件");
    const cv::Mat first = shown_picture(*app);
    // 1500x1000 is scaled by 420/1000 to fit the preview's 420-pixel height: 1500 × 0.42 = 630.
    EXPECT_EQ(first.size(), cv::Size(630, 420));
    EXPECT_EQ(cv::norm(*app->current_preview_img, face, cv::NORM_INF), 0) << "the sample itself is never changed";

    // Again with the same settings: the same picture, no accumulated effect.
    app->preview_button->click();
    EXPECT_EQ(cv::norm(shown_picture(*app), first, cv::NORM_INF), 0);

    app->blur_radio->click();
    // Switching to blur redraws at once, without the preview button, and changes the pixels.
    EXPECT_GT(cv::norm(shown_picture(*app), first, cv::NORM_INF), 0);
    app->eyes_radio->click();
    // Switching to the eye region leaves the count at one face.
    EXPECT_EQ(app->count_label->text(), "検出数: 1 件");
}

TEST_F(PreviewWithModelTest, ShowsExactlyWhatTheBatchWillWrite) {
    const cv::Mat face = portrait_image(5, 700, 400);
    load(face);
    const cv::Mat preview = shown_picture(*app);
    // 700x400 fits within 750x420, so the shown picture can be compared pixel for pixel with the
    // batch output.
    ASSERT_EQ(preview.size(), face.size()) << "small enough to be shown unscaled";
    EXPECT_GT(cv::norm(preview, face, cv::NORM_INF), 0);

    app->start_batch_process();
    // The batch finishes in the background, so the test waits for batch_running to turn false
    // before reading the output.
    ASSERT_TRUE(wait_for([&] { return !app->batch_running(); }));
    // The batch writes into MosaicFolder inside the input folder under the same file name.
    const cv::Mat written = cv::imread((dir / "photos" / "MosaicFolder" / "sample.png").string());
    EXPECT_EQ(cv::norm(written, preview, cv::NORM_INF), 0);
}

TEST_F(PreviewWithModelTest, ASampleWithoutFacesShowsZeroAndTheSampleUnchanged) {
    const cv::Mat flat(300, 400, CV_8UC3, cv::Scalar(40, 160, 220));
    load(flat);
    EXPECT_EQ(app->count_label->text(), "検出数: 0 件");
    // With no faces found, the shown picture equals the input exactly.
    EXPECT_EQ(cv::norm(shown_picture(*app), flat, cv::NORM_INF), 0);
}

} // namespace
} // namespace veilcast::test
