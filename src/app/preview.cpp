/*
 * Redraws the preview by running detection and covering on a copy of the loaded sample with the
 * window's current settings. It shows the box count and displays the result scaled to
 * preview_display_size. Any failure becomes a report that is copied to the clipboard and shown in
 * the preview label in place of the picture.
 */
#include "app/face_mosaic_app.hpp"

#include "app/window_text.hpp"
#include "core/failure_report.hpp"
#include "pipeline/anonymise.hpp"

#include <QImage>
#include <QLabel>

#include <opencv2/imgproc.hpp>

namespace veilcast {

void FaceMosaicApp::run_preview() {
    // Nothing loaded yet, so there is nothing to draw.
    if (!current_preview_img) {
        return;
    }
    try {
        const ProcessingSettings settings = read_settings();
        // Covering works on a clone so current_preview_img stays the untouched photo, and each
        // settings change redraws from the original.
        cv::Mat image = current_preview_img->clone();
        // A fresh detector for each redraw picks up the current confidence and minimum size.
        FaceDetector detector(settings.confidence, settings.min_face_size, options_.model_source);
        const std::vector<ScoredBox> boxes = anonymise(image, detector, settings);
        detector.close();
        count_label->setText("検出数: " + QString::number(boxes.size()) + " 件");

        cv::Mat rgb;
        cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
        // The QImage wraps rgb's buffer without copying, with the row step passed since rows may
        // be padded; it must be copied before rgb goes.
        const QImage picture(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888);
        // A 1500 x 840 photo is shown at 750 x 420; one that already fits is shown at its own
        // size.
        const QSize shown = preview_display_size(rgb.cols, rgb.rows);
        // scaled() always makes its own copy, so `rgb` may go.
        preview_tk_img = QPixmap::fromImage(
            shown == picture.size() ? picture.copy()
                                    : picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        preview_label->setPixmap(preview_tk_img);
    } catch (...) {
        // The failure text replaces the picture, so the label no longer shows the earlier preview.
        const QString report = QString::fromStdString(failure_report(std::current_exception()));
        copy_to_clipboard(report);
        preview_label->setText("【プレビュー描画エラー】（※エラー内容をクリップボードにコピーしました）\n\n" + report);
    }
}

} // namespace veilcast
