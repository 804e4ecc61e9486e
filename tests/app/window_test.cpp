/*
 * Checks the main window's initial layout, texts and defaults. It also covers how the sliders map
 * to ProcessingSettings and to their labels, how the radio buttons enable the eye sliders and
 * retitle the strength control, and how resizing spreads extra space. Two pure helpers are tested
 * as well: the factor label and the preview display size. Window tests use the AppTest fixture,
 * whose services record dialogs in boxes; an empty boxes list means no dialog appeared.
 */
#include "app/window_text.hpp"
#include "app_fixture.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace veilcast::test {
namespace {

using WindowTest = AppTest;

TEST_F(WindowTest, OpensWithTheGivenTitlesSizesAndInitialValues) {
    EXPECT_EQ(root->windowTitle(), "Veilcast");
    EXPECT_EQ(root->size(), QSize(880, 920));
    EXPECT_EQ(root->minimumSize(), QSize(750, 750));

    QStringList titles;
    // findChildren returns the group boxes in the order they were created, so the expected list
    // also fixes that order.
    for (const QGroupBox* box : root->findChildren<QGroupBox*>()) {
        titles << box->title();
    }
    EXPECT_EQ(titles, (QStringList{" 1. フォルダーとサンプル画像の選択 ", " 2. 加工設定 ", " 3. 詳細パラメータ設定 ",
                                   " プレビュー "}));
    QStringList buttons;
    for (const QPushButton* button : root->findChildren<QPushButton*>()) {
        buttons << button->text();
    }
    EXPECT_EQ(buttons, (QStringList{"フォルダ選択", "フォルダ変更", "画像ファイル指定", "🔍 プレビュー更新（反映）",
                                    "▶ 一括処理を開始", "✖ 終了"}));
    EXPECT_EQ(app->subfolders_check->text(), "サブフォルダーも含む");
    EXPECT_FALSE(app->include_subfolders());
    EXPECT_EQ(app->input_dir(), "");
    EXPECT_EQ(app->output_dir(), "");
    EXPECT_EQ(app->sample_combo->count(), 0);
    EXPECT_EQ(app->face_radio->text(), "顔全体");
    EXPECT_EQ(app->eyes_radio->text(), "目元のみ");
    EXPECT_EQ(app->mosaic_radio->text(), "モザイク");
    EXPECT_EQ(app->blur_radio->text(), "ぼかし");

    EXPECT_EQ(app->conf_label->text(), "30%");
    EXPECT_EQ(app->min_size_label->text(), "10px");
    EXPECT_EQ(app->effect_val_label->text(), "16px");
    EXPECT_EQ(app->eye_w_val_label->text(), "2.2x");
    EXPECT_EQ(app->eye_h_val_label->text(), "0.8x");
    EXPECT_EQ(app->effect_scale_label->text(), "モザイクの粗さ / ぼかしの強度:");
    EXPECT_EQ(app->eye_w_label_title->text(), "目元エリア横幅 (倍率):");
    EXPECT_EQ(app->eye_h_label_title->text(), "目元エリア縦幅 (倍率):");
    EXPECT_EQ(app->count_label->text(), "検出数: - 件");
    EXPECT_TRUE(app->count_label->font().bold());
    EXPECT_EQ(app->count_label->font().pointSize(), 10);
    EXPECT_EQ(app->preview_label->text(), "サンプル画像を選択し、「プレビュー更新」を押してください");
    EXPECT_FALSE(app->eye_w_scale->isEnabled());
    EXPECT_FALSE(app->eye_h_scale->isEnabled());

    const ProcessingSettings defaults = app->read_settings();
    // These are the defaults in field order: confidence 0.3 from the 30% slider, minimum face 10
    // px, strength 16, face target, mosaic effect, and eye factors 2.2 and 0.8.
    EXPECT_EQ(defaults, (ProcessingSettings{0.3, 10, 16, "face", "mosaic", 2.2, 0.8}));
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(WindowTest, SettingsAreUnroundedWhileLabelsTruncateAndRound) {
    // set_real_value accepts fractional slider positions; the settings keep the fraction while the
    // labels do not.
    app->conf_scale->set_real_value(30.9);
    app->min_size_scale->set_real_value(12.9);
    app->effect_scale->set_real_value(59.99);
    app->eye_w_scale->set_real_value(22.46);
    app->eye_h_scale->set_real_value(3.04);
    const ProcessingSettings s = app->read_settings();
    // Confidence is the slider value divided by 100: 30.9 → 0.309.
    EXPECT_DOUBLE_EQ(s.confidence, 0.309);
    // Pixel sizes truncate toward zero: 12.9 → 12 and 59.99 → 59.
    EXPECT_EQ(s.min_face_size, 12);
    EXPECT_EQ(s.strength, 59);
    // Eye factors are the slider value divided by 10: 22.46 → 2.246 and 3.04 → 0.304.
    EXPECT_DOUBLE_EQ(s.eye_w_factor, 2.246);
    EXPECT_DOUBLE_EQ(s.eye_h_factor, 0.304);
    // The eye factors are read from disabled sliders too.
    EXPECT_FALSE(app->eye_w_scale->isEnabled());
    // The percentage label truncates 30.9 to 30, while the factor labels round to a tenth: 2.246 →
    // 2.2 and 0.304 → 0.3.
    EXPECT_EQ(app->conf_label->text(), "30%");
    EXPECT_EQ(app->min_size_label->text(), "12px");
    EXPECT_EQ(app->effect_val_label->text(), "59px");
    EXPECT_EQ(app->eye_w_val_label->text(), "2.2x");
    EXPECT_EQ(app->eye_h_val_label->text(), "0.3x");

    // Out of range values stay within the slider's range.
    app->conf_scale->set_real_value(170);
    // 170 is clamped to the slider's top of 95, which reads back as 0.95.
    EXPECT_DOUBLE_EQ(app->read_settings().confidence, 0.95);
}

TEST(FactorLabel, RoundsToTheNearestTenthWithTiesToEven) {
    // 2.25 and 0.75 are exact binary ties and go to the even tenth. 0.05 * 3 lands slightly above
    // 0.15 in double arithmetic, so it rounds up to 0.2 rather than being treated as a tie.
    const std::pair<double, const char*> cases[] = {
        {2.25, "2.2x"}, {2.246, "2.2x"}, {2.35, "2.4x"}, {0.8, "0.8x"}, {0.75, "0.8x"},
        {0.05 * 3, "0.2x"}, {4.0, "4.0x"}, {1.0, "1.0x"}, {2.95, "3.0x"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(factor_label(value), text) << value;
    }
    // whole_number_label truncates rather than rounds: 30.9 gives 30%.
    EXPECT_EQ(whole_number_label(30.9, "%"), "30%");
    EXPECT_EQ(whole_number_label(5, "px"), "5px");
}

TEST_F(WindowTest, TargetRadioButtonsSwitchTheEyeSliders) {
    app->eyes_radio->click();
    EXPECT_TRUE(app->eye_w_scale->isEnabled());
    EXPECT_TRUE(app->eye_h_scale->isEnabled());
    EXPECT_EQ(app->read_settings().target_mode, "eyes");
    app->eyes_radio->click(); // already selected: the handler runs again
    EXPECT_TRUE(app->eye_w_scale->isEnabled());
    app->face_radio->click();
    EXPECT_FALSE(app->eye_w_scale->isEnabled());
    EXPECT_FALSE(app->eye_h_scale->isEnabled());
    // The eye title text is the same for either target; only the sliders' enabled state changes.
    EXPECT_EQ(app->eye_w_label_title->text(), "目元エリア横幅 (倍率):");
}

TEST_F(WindowTest, EffectRadioButtonsSwitchTheStrengthTitle) {
    app->blur_radio->click();
    // Each effect mode has its own title, and neither matches the neutral title shown at start-up.
    EXPECT_EQ(app->effect_scale_label->text(), "ぼかしの強さ (Blur Intensity):");
    EXPECT_EQ(app->read_settings().effect_mode, "blur");
    app->mosaic_radio->click();
    EXPECT_EQ(app->effect_scale_label->text(), "モザイクの大きさ (Block Size):");
    // Clicking the already-checked mosaic button keeps the mosaic title.
    app->mosaic_radio->click();
    EXPECT_EQ(app->effect_scale_label->text(), "モザイクの大きさ (Block Size):");
}

TEST_F(WindowTest, PreviewButtonDoesNothingWithoutASample) {
    // With no sample chosen, the button leaves the placeholder text, the dash count and the dialog
    // list as they were.
    app->preview_button->click();
    EXPECT_EQ(app->preview_label->text(), "サンプル画像を選択し、「プレビュー更新」を押してください");
    EXPECT_EQ(app->count_label->text(), "検出数: - 件");
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(WindowTest, ExtraSpaceGoesToThePreviewAndTheStretchingControls) {
    // The window must be shown and its events processed before widget sizes reflect the layout.
    root->show();
    QCoreApplication::processEvents();
    const int preview_height = app->preview_label->height();
    const int entry_width = app->input_dir_entry->width();
    const int slider_width = app->conf_scale->width();
    // The window grows by 300 × 200 from its starting 880 × 920.
    root->resize(1180, 1120);
    QCoreApplication::processEvents();
    // All 200 extra pixels of height go to the preview, while the folder entry and the confidence
    // slider each take the full 300 of extra width.
    EXPECT_EQ(app->preview_label->height() - preview_height, 200);
    EXPECT_EQ(app->input_dir_entry->width() - entry_width, 300);
    EXPECT_EQ(app->conf_scale->width() - slider_width, 300);
    root->resize(100, 100);
    QCoreApplication::processEvents();
    // A resize below the minimum is clamped to 750 × 750.
    EXPECT_EQ(root->size(), QSize(750, 750));
}

TEST(PreviewDisplaySize, ShrinksToFit750By420KeepingTheAspect) {
    // Each image is scaled by the smaller of 750/width and 420/height, never above 1, then rounded
    // to the nearest pixel with at least 1. For 960x540, 420/540 ≈ 0.778, so the width 746.7
    // becomes 747. For 751x420 the height 419.4 becomes 419. 1x5000 keeps a width of 1.
    const std::pair<QSize, QSize> cases[] = {
        {{1500, 1000}, {630, 420}}, {{960, 540}, {747, 420}}, {{1000, 333}, {750, 250}}, {{400, 300}, {400, 300}},
        {{750, 420}, {750, 420}},   {{751, 420}, {750, 419}}, {{5000, 1}, {750, 1}},     {{1, 5000}, {1, 420}},
        {{1024, 1024}, {420, 420}},
    };
    for (const auto& [image, shown] : cases) {
        EXPECT_EQ(preview_display_size(image.width(), image.height()), shown) << image.width() << "x" << image.height();
    }
}

} // namespace
} // namespace veilcast::test
