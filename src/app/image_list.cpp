/*
 * Handles the window's choice of folders and sample image. Choosing an input folder also sets the
 * output folder beneath it and lists the folder's images into the sample combo box. Choosing a
 * sample, by file dialog or from the combo, reads it into the preview image and redraws the
 * preview. load_images_from_dir fills image_paths in the same order as the combo entries, so
 * on_sample_selected can index it directly. load_sample_image keeps the combo in step by finding
 * the entry whose text matches the path relative to the input folder.
 */
#include "app/face_mosaic_app.hpp"

#include "app/window_text.hpp"
#include "core/image_paths.hpp"
#include "imageio/image_io.hpp"

#include <QComboBox>
#include <QLabel>

namespace veilcast {
namespace fs = std::filesystem;

namespace {

// Subfolder put under the chosen input folder as the output folder; choosing C:/photos gives
// C:/photos/MosaicFolder.
const char* const default_output_name = "MosaicFolder";

} // namespace

void FaceMosaicApp::select_input_dir() {
    const QString chosen = services_.choose_folder(root, "入力フォルダを選択");
    // An empty result means the dialog was cancelled, and nothing changes.
    if (chosen.isEmpty()) {
        return;
    }
    const fs::path folder = normalize_path(to_path(chosen));
    set_input_dir(to_qstring(folder));
    // The output folder is reset each time an input folder is chosen, so an output folder picked
    // earlier is replaced.
    set_output_dir(to_qstring(folder / default_output_name));
    load_images_from_dir();
}

void FaceMosaicApp::select_output_dir() {
    const QString chosen = services_.choose_folder(root, "保存先フォルダを選択");
    if (!chosen.isEmpty()) {
        set_output_dir(to_qstring(normalize_path(to_path(chosen))));
    }
}

void FaceMosaicApp::select_sample_file() {
    const QString chosen =
        services_.choose_file(root, "サンプル画像を選択",
                              "Image files (*.jpg *.jpeg *.png *.bmp *.webp *.JPG *.JPEG *.PNG *.BMP *.WEBP)");
    if (chosen.isEmpty()) {
        return;
    }
    const fs::path file = normalize_path(to_path(chosen));
    // Only while no input folder is set does a picked sample also set both folders from its parent
    // and list them; otherwise the folders stay as they are, even for a file outside them.
    if (input_dir().isEmpty()) {
        const fs::path folder = file.parent_path();
        set_input_dir(to_qstring(folder));
        set_output_dir(to_qstring(folder / default_output_name));
        load_images_from_dir();
    }
    // load_images_from_dir has already shown the first listed image, so this second load leaves
    // the preview on the file actually picked.
    load_sample_image(file);
}

void FaceMosaicApp::load_images_from_dir() {
    // Taken as typed: the entry may have been edited since it was chosen.
    const QString in_dir_text = input_dir();
    const fs::path in_dir = to_path(in_dir_text);
    std::error_code ec;
    // A missing folder, or one whose existence cannot be checked (ec keeps exists from throwing),
    // returns silently and keeps the earlier list and preview.
    if (in_dir_text.isEmpty() || !fs::exists(in_dir, ec)) {
        return;
    }
    image_paths.clear();
    // Without subfolders a folder that cannot be listed throws from here; the
    // list then stays empty and the rest of the window keeps what it showed.
    image_paths = list_images(in_dir, include_subfolders());

    if (image_paths.empty()) {
        services_.show_warning_box(root, "警告", "選択されたフォルダに画像が見つかりませんでした。");
        preview_tk_img = QPixmap();
        preview_label->setText("対象画像が見つかりません");
        current_preview_img.reset();
        // The combo box goes on showing the earlier sample's name, also
        // after a second empty listing.
        if (sample_combo->currentIndex() >= 0) {
            sample_combo->setPlaceholderText(sample_combo->currentText());
        }
        // Clearing leaves the combo and image_paths both empty; the -1 index a cleared combo
        // reports is refused by on_sample_selected's range check.
        sample_combo->clear();
        return;
    }
    sample_combo->clear();
    for (const fs::path& p : image_paths) {
        // Entries are relative to the input folder, so with subfolders a file shows as e.g.
        // "sub/a.jpg", and load_sample_image builds the same text to find it again.
        sample_combo->addItem(to_qstring(relative_to(p, in_dir)));
    }
    sample_combo->setCurrentIndex(0);
    load_sample_image(image_paths.front());
}

void FaceMosaicApp::on_sample_selected(int index) {
    // Refuses -1 (an empty combo) and any index past the current list.
    if (index >= 0 && static_cast<std::size_t>(index) < image_paths.size()) {
        load_sample_image(image_paths[static_cast<std::size_t>(index)]);
    }
}

void FaceMosaicApp::load_sample_image(const fs::path& file_path) {
    std::error_code ec;
    // An error while checking counts as a missing file.
    if (!fs::exists(file_path, ec)) {
        show_error("エラー", "ファイルが見つかりません:\n" + to_qstring(file_path));
        return;
    }
    cv::Mat image = imread_unicode(file_path);
    if (image.empty()) {
        show_error("エラー", "画像を読み込めませんでした:\n" + to_qstring(file_path));
        return;
    }
    current_preview_img = std::move(image);

    // Built exactly as the combo entries are, so findText can match; without an input folder only
    // the file name is used, and a file outside the list matches nothing and the combo keeps its
    // selection.
    const QString display_name =
        input_dir().isEmpty() ? to_qstring(file_path.filename()) : to_qstring(relative_to(file_path, to_path(input_dir())));
    if (const int index = sample_combo->findText(display_name, Qt::MatchExactly); index >= 0) {
        sample_combo->setCurrentIndex(index);
    }
    // The preview is redrawn whether or not the combo selection moved.
    run_preview();
}

} // namespace veilcast
