/*
 * Builds the main window on root and provides the accessors the handlers use. The constructor lays
 * out five sections in one vertical layout, stores the widgets other methods need, and connects
 * every control through guarded. read_settings turns slider values into ProcessingSettings:
 * confidence is divided by 100, sizes are truncated to ints, and eye factors are divided by 10.
 * The mode strings come from the checked radio buttons. The destructor marks any running batch as
 * abandoned and joins its worker.
 */
#include "app/face_mosaic_app.hpp"

#include "app/guarded.hpp"
#include "app/window_text.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace veilcast {
namespace {

// Width of `chars` average characters, as character-sized widgets are given.
int char_width(const QWidget* widget, int chars) {
    // Advance of the '0' glyph times chars. At 8 px per glyph, 40 chars gives a 320 px minimum
    // width.
    return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) * chars;
}

} // namespace

FaceMosaicApp::FaceMosaicApp(QWidget* root_, DesktopServices& services, Options options)
    : root(root_), services_(services), options_(std::move(options)) {
    root->setWindowTitle("Veilcast");
    root->resize(880, 920);
    root->setMinimumSize(750, 750);
    // The UI is built here, so every widget pointer is set before any handler or accessor can run.
    _build_ui();
}

FaceMosaicApp::~FaceMosaicApp() {
    // Set before the join so that the worker returns at its next step without posting to this
    // object.
    abandon_ = true;
    join_worker();
}

void FaceMosaicApp::join_worker() {
    // A thread is not joinable when no run has started or it was already joined, so repeated calls
    // do nothing.
    if (worker_.joinable()) {
        worker_.join();
    }
}

void FaceMosaicApp::_build_ui() {
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(10, 0, 10, 0);
    outer->setSpacing(0);
    // Each section gets space_y above and below. With 3, neighbouring sections end up 6 px apart.
    const auto add_section = [outer](QWidget* section, int space_y, int stretch) {
        outer->addSpacing(space_y);
        outer->addWidget(section, stretch);
        outer->addSpacing(space_y);
    };
    const auto inner_grid = [](QWidget* section, int space_x, int space_y) {
        auto* grid = new QGridLayout(section);
        // 5 px of frame padding plus each cell's own space.
        grid->setContentsMargins(5 + space_x, 5 + space_y, 5 + space_x, 5 + space_y);
        grid->setHorizontalSpacing(2 * space_x);
        grid->setVerticalSpacing(2 * space_y);
        return grid;
    };

    // 1. Folders and sample.
    QGroupBox* folders = new QGroupBox(" 1. フォルダーとサンプル画像の選択 ");
    QGridLayout* folders_grid = inner_grid(folders, 3, 2);
    // Column 1, which holds the path entries and the combo box, takes all the extra width.
    folders_grid->setColumnStretch(1, 1);
    folders_grid->addWidget(new QLabel("入力フォルダ:"), 0, 0, Qt::AlignLeft);
    input_dir_entry = new QLineEdit;
    input_dir_entry->setMinimumWidth(char_width(input_dir_entry, 40));
    folders_grid->addWidget(input_dir_entry, 0, 1);
    auto* input_button = new QPushButton("フォルダ選択");
    folders_grid->addWidget(input_button, 0, 2, Qt::AlignHCenter);
    subfolders_check = new QCheckBox("サブフォルダーも含む");
    subfolders_check->setContentsMargins(2, 0, 2, 0);
    folders_grid->addWidget(subfolders_check, 0, 3, Qt::AlignLeft);

    folders_grid->addWidget(new QLabel("保存フォルダ:"), 1, 0, Qt::AlignLeft);
    output_dir_entry = new QLineEdit;
    output_dir_entry->setMinimumWidth(char_width(output_dir_entry, 40));
    folders_grid->addWidget(output_dir_entry, 1, 1);
    auto* output_button = new QPushButton("フォルダ変更");
    folders_grid->addWidget(output_button, 1, 2, Qt::AlignHCenter);

    folders_grid->addWidget(new QLabel("サンプル画像:"), 2, 0, Qt::AlignLeft);
    sample_combo = new QComboBox;
    sample_combo->setEditable(false);
    sample_combo->setMinimumWidth(char_width(sample_combo, 38));
    folders_grid->addWidget(sample_combo, 2, 1);
    auto* sample_button = new QPushButton("画像ファイル指定");
    folders_grid->addWidget(sample_button, 2, 2, Qt::AlignHCenter);
    add_section(folders, 3, 0);

    // 2. What to cover and how.
    QGroupBox* processing = new QGroupBox(" 2. 加工設定 ");
    QGridLayout* processing_grid = inner_grid(processing, 5, 2);
    processing_grid->addWidget(new QLabel("加工対象:"), 0, 0, Qt::AlignLeft);
    face_radio = new QRadioButton("顔全体");
    eyes_radio = new QRadioButton("目元のみ");
    processing_grid->addWidget(face_radio, 0, 1, Qt::AlignLeft);
    processing_grid->addWidget(eyes_radio, 0, 2, Qt::AlignLeft);
    processing_grid->addWidget(new QLabel("加工の種類:"), 1, 0, Qt::AlignLeft);
    mosaic_radio = new QRadioButton("モザイク");
    blur_radio = new QRadioButton("ぼかし");
    processing_grid->addWidget(mosaic_radio, 1, 1, Qt::AlignLeft);
    processing_grid->addWidget(blur_radio, 1, 2, Qt::AlignLeft);
    processing_grid->setColumnStretch(3, 1); // no column of the grid stretches
    // All four radios share one parent, so without these groups they would be exclusive as a
    // single set. The groups split them into two independent pairs.
    auto* target_group = new QButtonGroup(processing);
    target_group->addButton(face_radio);
    target_group->addButton(eyes_radio);
    auto* effect_group = new QButtonGroup(processing);
    effect_group->addButton(mosaic_radio);
    effect_group->addButton(blur_radio);
    // Starts in face and mosaic mode.
    face_radio->setChecked(true);
    mosaic_radio->setChecked(true);
    add_section(processing, 3, 0);

    // 3. Detailed parameters.
    QGroupBox* parameters = new QGroupBox(" 3. 詳細パラメータ設定 ");
    QGridLayout* parameters_grid = inner_grid(parameters, 3, 0);
    parameters_grid->setColumnStretch(1, 1);
    const auto slider_row = [&](int row, QLabel* title, RealSlider* slider, QLabel* value) {
        parameters_grid->addWidget(title, row, 0, Qt::AlignLeft);
        parameters_grid->addWidget(slider, row, 1);
        parameters_grid->addWidget(value, row, 2, Qt::AlignHCenter);
    };
    conf_scale = new RealSlider(5, 95, 30);
    conf_label = new QLabel("30%");
    slider_row(0, new QLabel("顔検出感度 (Confidence):"), conf_scale, conf_label);
    min_size_scale = new RealSlider(5, 150, 10);
    min_size_label = new QLabel("10px");
    slider_row(1, new QLabel("最小検出サイズ (Min Size):"), min_size_scale, min_size_label);
    effect_scale_label = new QLabel("モザイクの粗さ / ぼかしの強度:");
    effect_scale = new RealSlider(3, 60, 16);
    effect_val_label = new QLabel("16px");
    slider_row(2, effect_scale_label, effect_scale, effect_val_label);
    eye_w_label_title = new QLabel("目元エリア横幅 (倍率):");
    eye_w_scale = new RealSlider(10, 40, 22);
    eye_w_val_label = new QLabel("2.2x");
    slider_row(3, eye_w_label_title, eye_w_scale, eye_w_val_label);
    eye_h_label_title = new QLabel("目元エリア縦幅 (倍率):");
    eye_h_scale = new RealSlider(3, 20, 8);
    eye_h_val_label = new QLabel("0.8x");
    slider_row(4, eye_h_label_title, eye_h_scale, eye_h_val_label);
    // Empty rows 5 and 7, each at least 6 px tall, set the preview button row apart.
    parameters_grid->setRowMinimumHeight(5, 6);
    preview_button = new QPushButton("🔍 プレビュー更新（反映）");
    // The button spans columns 0 and 1, leaving column 2 for the detection count.
    parameters_grid->addWidget(preview_button, 6, 0, 1, 2);
    count_label = new QLabel("検出数: - 件");
    count_label->setFont(QFont("Helvetica", 10, QFont::Bold));
    parameters_grid->addWidget(count_label, 6, 2, Qt::AlignRight);
    parameters_grid->setRowMinimumHeight(7, 6);
    add_section(parameters, 3, 0);

    // 4. Run and quit.
    auto* actions = new QWidget;
    auto* actions_row = new QHBoxLayout(actions);
    actions_row->setContentsMargins(5 + 5, 5, 5 + 5, 5);
    start_button = new QPushButton("▶ 一括処理を開始");
    start_button->setMinimumWidth(char_width(start_button, 22));
    quit_button = new QPushButton("✖ 終了");
    quit_button->setMinimumWidth(char_width(quit_button, 15));
    actions_row->addWidget(start_button);
    actions_row->addStretch(1);
    actions_row->addWidget(quit_button);
    add_section(actions, 3, 0);

    // 5. Preview.
    QGroupBox* preview = new QGroupBox(" プレビュー ");
    auto* preview_layout = new QVBoxLayout(preview);
    preview_layout->setContentsMargins(5, 5, 5, 5);
    preview_label = new QLabel("サンプル画像を選択し、「プレビュー更新」を押してください");
    preview_label->setAlignment(Qt::AlignCenter);
    preview_label->setWordWrap(false);
    // A large picture or a long failure report must not push the window's
    // minimum size beyond 750 x 750.
    preview_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    preview_layout->addWidget(preview_label);
    outer->addSpacing(2); // 5 above the preview, 3 of which section 4 gave
    // Stretch 1 here while every other section has stretch 0, so the preview takes all extra
    // height.
    outer->addWidget(preview, 1);
    outer->addSpacing(5);

    // Handlers. Every one is guarded so that a failure is reported and the
    // window goes on.
    connect(input_button, &QPushButton::clicked, this, guarded([this](bool) { select_input_dir(); }));
    connect(output_button, &QPushButton::clicked, this, guarded([this](bool) { select_output_dir(); }));
    connect(sample_button, &QPushButton::clicked, this, guarded([this](bool) { select_sample_file(); }));
    // clicked fires only on a user toggle, not on setChecked, so the list reloads only when the
    // user changes the box.
    connect(subfolders_check, &QCheckBox::clicked, this, guarded([this](bool) { load_images_from_dir(); }));
    // activated fires only on a user choice, not when the index is set programmatically.
    connect(sample_combo, &QComboBox::activated, this, guarded([this](int index) { on_sample_selected(index); }));
    for (QRadioButton* radio : {face_radio, eyes_radio}) {
        connect(radio, &QRadioButton::clicked, this, guarded([this](bool) { on_target_changed(); }));
    }
    for (QRadioButton* radio : {mosaic_radio, blur_radio}) {
        connect(radio, &QRadioButton::clicked, this, guarded([this](bool) { on_effect_changed(); }));
    }
    // Any slider change refreshes all five value labels; the value passed in is ignored.
    for (RealSlider* slider : {conf_scale, min_size_scale, effect_scale, eye_w_scale, eye_h_scale}) {
        connect(slider, &RealSlider::real_value_changed, this,
                guarded([this](double value) { update_slider_labels(value); }));
    }
    connect(preview_button, &QPushButton::clicked, this, guarded([this](bool) { run_preview(); }));
    connect(start_button, &QPushButton::clicked, this, guarded([this](bool) { start_batch_process(); }));
    connect(quit_button, &QPushButton::clicked, this, guarded([](bool) { QCoreApplication::quit(); }));

    // Enables or disables the eye sliders to match the default face mode, and runs a first
    // preview.
    on_target_changed();
}

ProcessingSettings FaceMosaicApp::read_settings() const {
    ProcessingSettings s;
    // A slider at 30 gives a confidence of 0.30.
    s.confidence = conf_scale->real_value() / 100;
    // The value is truncated toward zero, so 10.9 becomes 10 px.
    s.min_face_size = static_cast<int>(std::trunc(min_size_scale->real_value()));
    s.strength = static_cast<int>(std::trunc(effect_scale->real_value()));
    s.target_mode = target_mode().toStdString();
    s.effect_mode = effect_mode().toStdString();
    // A slider at 22 gives a factor of 2.2.
    s.eye_w_factor = eye_w_scale->real_value() / 10;
    s.eye_h_factor = eye_h_scale->real_value() / 10;
    return s;
}

void FaceMosaicApp::update_slider_labels(std::optional<double>) {
    // Every label is recomputed from its slider's current value, so all five stay consistent
    // whatever triggered the update.
    conf_label->setText(whole_number_label(conf_scale->real_value(), "%"));
    min_size_label->setText(whole_number_label(min_size_scale->real_value(), "px"));
    effect_val_label->setText(whole_number_label(effect_scale->real_value(), "px"));
    eye_w_val_label->setText(factor_label(eye_w_scale->real_value() / 10));
    eye_h_val_label->setText(factor_label(eye_h_scale->real_value() / 10));
}

void FaceMosaicApp::on_target_changed() {
    // The eye sliders stay usable only in eyes mode, the only mode that reads them.
    const bool eyes = target_mode() == "eyes";
    eye_w_scale->setEnabled(eyes);
    eye_h_scale->setEnabled(eyes);
    run_preview();
}

void FaceMosaicApp::on_effect_changed() {
    // The title changes with the effect; the labels are refreshed and the preview is rerun with
    // the new mode.
    effect_scale_label->setText(effect_mode() == "mosaic" ? "モザイクの大きさ (Block Size):"
                                                          : "ぼかしの強さ (Blur Intensity):");
    update_slider_labels();
    run_preview();
}

QString FaceMosaicApp::input_dir() const {
    return input_dir_entry->text();
}

void FaceMosaicApp::set_input_dir(const QString& text) {
    input_dir_entry->setText(text);
}

QString FaceMosaicApp::output_dir() const {
    return output_dir_entry->text();
}

void FaceMosaicApp::set_output_dir(const QString& text) {
    output_dir_entry->setText(text);
}

bool FaceMosaicApp::include_subfolders() const {
    return subfolders_check->isChecked();
}

QString FaceMosaicApp::target_mode() const {
    // Anything other than the eyes radio being checked reads as "face". These strings go straight
    // into ProcessingSettings.
    return eyes_radio->isChecked() ? "eyes" : "face";
}

QString FaceMosaicApp::effect_mode() const {
    // Likewise, anything other than mosaic being checked reads as "blur".
    return mosaic_radio->isChecked() ? "mosaic" : "blur";
}

} // namespace veilcast
