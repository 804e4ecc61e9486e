/*
 * Tests how the window lists images: choosing or typing an input folder, the subfolder toggle,
 * choosing a sample file, selecting samples by index, and the failures along the way. Each test
 * builds files under the temporary dir and answers choosers through the fake services. It then
 * checks the combo's items, image_paths, the loaded preview and any boxes shown.
 */
#include "app/window_text.hpp"
#include "app_fixture.hpp"
#include "support/image_fixtures.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace veilcast::test {
namespace {

namespace fs = std::filesystem;

class ImageListTest : public AppTest {
protected:
    // The combo's item texts in order, which are the listed paths relative to the input folder.
    QStringList choices() const {
        QStringList items;
        for (int i = 0; i < app->sample_combo->count(); ++i) {
            items << app->sample_combo->itemText(i);
        }
        return items;
    }
    QString q(const fs::path& p) const { return to_qstring(p); }
};

// B.jpg comes before a.png, and img10 before img2, so names are not compared case-blind or by
// number. notes.txt is left out, and sub/c.png appears only with subfolders on.
TEST_F(ImageListTest, ChoosingAnInputFolderListsItAndLoadsTheFirstImage) {
    write_image(dir / "photos" / "B.jpg");
    write_image(dir / "photos" / "a.png");
    write_image(dir / "photos" / "img10.bmp");
    write_image(dir / "photos" / "img2.webp");
    write_bytes(dir / "photos" / "notes.txt", "x");
    write_image(dir / "photos" / "sub" / "c.png");

    services.chooser_answers = {""}; // cancelled: nothing changes
    app->select_input_dir();
    EXPECT_EQ(app->input_dir(), "");
    EXPECT_EQ(services.chooser_requests, QStringList{"folder:入力フォルダを選択"});

    // A typed output folder is replaced by the chosen input folder's MosaicFolder.
    app->set_output_dir("/somewhere/typed");
    // The trailing "//./" must be normalised away, leaving the plain folder path.
    services.chooser_answers = {q(dir / "photos") + "//./"};
    app->select_input_dir();
    EXPECT_EQ(app->input_dir(), q(dir / "photos"));
    EXPECT_EQ(app->output_dir(), q(dir / "photos" / "MosaicFolder"));
    EXPECT_EQ(choices(), (QStringList{"B.jpg", "a.png", "img10.bmp", "img2.webp"}));
    EXPECT_EQ(app->sample_combo->currentIndex(), 0);
    // The first listed image is loaded as the preview.
    ASSERT_TRUE(app->current_preview_img.has_value());
    EXPECT_EQ(app->current_preview_img->size(), cv::Size(64, 48));

    // Subfolder images follow the top-level names, written with forward slashes.
    app->subfolders_check->click();
    EXPECT_EQ(choices(), (QStringList{"B.jpg", "a.png", "img10.bmp", "img2.webp", "sub/c.png"}));
    EXPECT_EQ(app->image_paths.back(), dir / "photos" / "sub" / "c.png");
}

// With the only top-level image gone, listing without subfolders finds nothing. The result is a
// warning that is not copied, an empty combo and no preview, yet the old sample name stays as the
// placeholder and the count label does not change.
TEST_F(ImageListTest, AFolderWithoutImagesWarnsAndClearsTheSampleButKeepsItsName) {
    write_image(dir / "photos" / "a.png");
    write_image(dir / "photos" / "only" / "deep.jpg");
    services.chooser_answers = {q(dir / "photos")};
    app->select_input_dir();
    ASSERT_EQ(app->sample_combo->currentText(), "a.png");
    const QString count_before = app->count_label->text();

    fs::remove(dir / "photos" / "a.png");
    services.clipboard.clear();
    // Ticking first makes the following click an untick, which is the change under test.
    app->subfolders_check->setChecked(true);
    app->subfolders_check->click(); // off: only the subfolder has images
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].kind, "warning");
    EXPECT_EQ(services.boxes[0].title, "警告");
    EXPECT_EQ(services.boxes[0].text, "選択されたフォルダに画像が見つかりませんでした。");
    EXPECT_EQ(services.clipboard, "");
    EXPECT_EQ(app->preview_label->text(), "対象画像が見つかりません");
    EXPECT_FALSE(app->current_preview_img.has_value());
    EXPECT_EQ(app->sample_combo->count(), 0);
    EXPECT_EQ(app->sample_combo->currentIndex(), -1);
    EXPECT_EQ(app->sample_combo->placeholderText(), "a.png") << "still shown";
    EXPECT_EQ(app->count_label->text(), count_before);
    app->preview_button->click(); // nothing loaded: does nothing
    EXPECT_EQ(app->preview_label->text(), "対象画像が見つかりません");
    // A second empty listing keeps the same placeholder rather than clearing it.
    app->subfolders_check->setChecked(true);
    app->subfolders_check->click(); // found nothing again
    EXPECT_EQ(app->sample_combo->placeholderText(), "a.png");

    app->subfolders_check->click(); // on again
    EXPECT_EQ(choices(), QStringList{"only/deep.jpg"});
}

// Typing an input folder lists it, with the trailing slash dropped, but leaves an already-set
// output folder alone, unlike choosing a folder.
TEST_F(ImageListTest, ListingATypedFolderKeepsTheOutputFolder) {
    write_image(dir / "typed" / "x.png");
    app->set_output_dir("out-chosen-before");
    app->set_input_dir(q(dir / "typed") + "/");
    app->subfolders_check->click();
    EXPECT_EQ(choices(), QStringList{"x.png"});
    EXPECT_EQ(app->image_paths, std::vector<fs::path>{dir / "typed" / "x.png"});
    EXPECT_EQ(app->output_dir(), "out-chosen-before");

    // An empty or missing input folder is ignored.
    app->set_input_dir(q(dir / "missing"));
    app->subfolders_check->click();
    EXPECT_EQ(choices(), QStringList{"x.png"});
    EXPECT_TRUE(services.boxes.empty());
}

// When the input path is a file, listing fails. image_paths empties, but the combo keeps its old
// names and the preview stays.
TEST_F(ImageListTest, AListingThatFailsKeepsTheOldChoicesWhichThenDoNothing) {
    write_image(dir / "photos" / "a.png");
    write_image(dir / "photos" / "b.png");
    services.chooser_answers = {q(dir / "photos")};
    app->select_input_dir();
    const cv::Mat sample = app->current_preview_img->clone();

    app->set_input_dir(q(dir / "photos" / "a.png")); // a file, not a folder
    app->subfolders_check->setChecked(true);
    app->subfolders_check->click(); // off: listing a file fails
    EXPECT_TRUE(app->image_paths.empty());
    EXPECT_EQ(choices(), (QStringList{"a.png", "b.png"}));
    ASSERT_TRUE(app->current_preview_img.has_value());

    // b.png is rewritten at 10x10 so a load would change the size. Selecting it leaves the old
    // preview, since image_paths is empty.
    write_image(dir / "photos" / "b.png", noise_image(10, 10, 99));
    app->on_sample_selected(1);
    EXPECT_EQ(app->current_preview_img->size(), sample.size()) << "the old sample stays";
}

// With no input folder yet, the chosen file's folder becomes the input and is listed, and the
// chosen file becomes the selected item.
TEST_F(ImageListTest, ChoosingASampleFileWithoutAnInputFolderListsItsFolder) {
    write_image(dir / "photos" / "a.png", noise_image(30, 20));
    write_image(dir / "photos" / "b.png", noise_image(40, 20));
    services.chooser_answers = {q(dir / "photos" / "b.png")};
    app->select_sample_file();
    // The filter lists each extension in both lower and upper case.
    EXPECT_EQ(services.chooser_requests,
              QStringList{"file:サンプル画像を選択|Image files (*.jpg *.jpeg *.png *.bmp *.webp *.JPG *.JPEG *.PNG "
                          "*.BMP *.WEBP)"});
    EXPECT_EQ(app->input_dir(), q(dir / "photos"));
    EXPECT_EQ(app->output_dir(), q(dir / "photos" / "MosaicFolder"));
    EXPECT_EQ(choices(), (QStringList{"a.png", "b.png"}));
    EXPECT_EQ(app->sample_combo->currentText(), "b.png");
    EXPECT_EQ(app->current_preview_img->cols, 40);
}

// A sample from outside the input folder only changes the preview; the list, the output folder and
// the combo selection all stay.
TEST_F(ImageListTest, ASampleFromElsewhereIsPreviewedWithoutJoiningTheList) {
    write_image(dir / "photos" / "a.png", noise_image(30, 20));
    write_image(dir / "other" / "z.png", noise_image(50, 20));
    services.chooser_answers = {q(dir / "photos"), q(dir / "other" / "z.png")};
    app->select_input_dir();
    app->select_sample_file();
    EXPECT_EQ(app->current_preview_img->cols, 50);
    EXPECT_EQ(app->image_paths, std::vector<fs::path>{dir / "photos" / "a.png"});
    EXPECT_EQ(app->output_dir(), q(dir / "photos" / "MosaicFolder"));
    EXPECT_EQ(app->sample_combo->currentText(), "a.png");
}

// Indices 2 and -1 fall outside the two items and change nothing, so the preview keeps b.png's 40
// columns.
TEST_F(ImageListTest, SampleSelectionLoadsByIndex) {
    write_image(dir / "photos" / "a.png", noise_image(30, 20));
    write_image(dir / "photos" / "b.png", noise_image(40, 20));
    services.chooser_answers = {q(dir / "photos")};
    app->select_input_dir();
    app->on_sample_selected(1);
    EXPECT_EQ(app->current_preview_img->cols, 40);
    app->on_sample_selected(2);
    app->on_sample_selected(-1);
    EXPECT_EQ(app->current_preview_img->cols, 40);
}

// An undecodable file, and a file deleted since listing, each give an error box naming the path,
// with the message also copied. The earlier preview image and label stay.
TEST_F(ImageListTest, SamplesThatVanishOrCannotBeDecodedShowAnErrorAndKeepTheOldOne) {
    write_image(dir / "photos" / "a.png", noise_image(30, 20));
    write_bytes(dir / "photos" / "broken.jpg", "not a picture");
    services.chooser_answers = {q(dir / "photos")};
    app->select_input_dir();
    services.boxes.clear();
    ASSERT_EQ(choices(), (QStringList{"a.png", "broken.jpg"}));
    const QString preview_before = app->preview_label->text();

    app->on_sample_selected(1);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].title, "エラー");
    EXPECT_EQ(services.boxes[0].text,
              "画像を読み込めませんでした:\n" + q(dir / "photos" / "broken.jpg") +
                  "\n\n※エラー内容をクリップボードにコピーしました。");
    EXPECT_EQ(services.clipboard, "画像を読み込めませんでした:\n" + q(dir / "photos" / "broken.jpg"));

    fs::remove(dir / "photos" / "a.png");
    app->on_sample_selected(0);
    EXPECT_EQ(services.boxes.back().text, "ファイルが見つかりません:\n" + q(dir / "photos" / "a.png") +
                                              "\n\n※エラー内容をクリップボードにコピーしました。");
    EXPECT_EQ(app->current_preview_img->cols, 30);
    EXPECT_EQ(app->preview_label->text(), preview_before);
}

TEST_F(ImageListTest, ChoosingAnOutputFolderChangesOnlyThat) {
    // The trailing slash is dropped, and the second, cancelled chooser leaves the folder as it
    // was.
    services.chooser_answers = {q(dir / "out") + "/", ""};
    app->select_output_dir();
    EXPECT_EQ(app->output_dir(), q(dir / "out"));
    app->select_output_dir();
    EXPECT_EQ(app->output_dir(), q(dir / "out"));
    EXPECT_EQ(services.chooser_requests, (QStringList{"folder:保存先フォルダを選択", "folder:保存先フォルダを選択"}));
}

} // namespace
} // namespace veilcast::test
