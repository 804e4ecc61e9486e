#pragma once

#include "app/desktop_services.hpp"
#include "app/real_slider.hpp"
#include "core/processing_settings.hpp"
#include "detection/model_download.hpp"
#include "pipeline/batch_run.hpp"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;

namespace veilcast {

// The application object: builds the main window on `root` and holds its
// state; its methods are the window's event handlers.
class FaceMosaicApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        ModelSource model_source = published_yunet_model();
    };

    FaceMosaicApp(QWidget* root_widget, DesktopServices& services, Options options);
    FaceMosaicApp(QWidget* root_widget, DesktopServices& services)
        : FaceMosaicApp(root_widget, services, Options{}) {}
    // Ends a running batch at its next step and waits for it, so the
    // program never ends in the middle of a write.
    ~FaceMosaicApp() override;

    // Settings and the window's reactions to its controls.
    ProcessingSettings read_settings() const;
    void update_slider_labels(std::optional<double> val = std::nullopt);
    void on_target_changed();
    void on_effect_changed();

    // Error reporting.
    void copy_to_clipboard(const QString& text);
    void show_error(const QString& title, const QString& message, const QString& detail = QString());

    // Image list and sample.
    void select_input_dir();
    void select_output_dir();
    void select_sample_file();
    void load_images_from_dir();
    void on_sample_selected(int index);
    void load_sample_image(const std::filesystem::path& file_path);

    // Preview.
    void run_preview();

    // Batch run.
    void start_batch_process();
    void request_stop();
    void _update_progress(std::size_t current, std::size_t total);
    void _finish_batch();
    void _handle_batch_error(const QString& err_msg);
    // True from start until the worker's final message has been handled.
    bool batch_running() const { return batch_running_; }

    // The bound values of the window.
    QString input_dir() const;
    void set_input_dir(const QString& text);
    QString output_dir() const;
    void set_output_dir(const QString& text);
    bool include_subfolders() const;
    QString target_mode() const;
    QString effect_mode() const;

    QWidget* root;
    std::vector<std::filesystem::path> image_paths;
    std::optional<cv::Mat> current_preview_img;
    QPixmap preview_tk_img;
    std::atomic<bool> stop_requested{false};
    QPointer<QDialog> popup;
    QPointer<QLabel> progress_label;
    QPointer<QProgressBar> progress_bar;

    // Widgets read or changed after building.
    QComboBox* sample_combo = nullptr;
    RealSlider* conf_scale = nullptr;
    RealSlider* min_size_scale = nullptr;
    RealSlider* effect_scale = nullptr;
    RealSlider* eye_w_scale = nullptr;
    RealSlider* eye_h_scale = nullptr;
    QLabel* conf_label = nullptr;
    QLabel* min_size_label = nullptr;
    QLabel* effect_val_label = nullptr;
    QLabel* eye_w_val_label = nullptr;
    QLabel* eye_h_val_label = nullptr;
    QLabel* effect_scale_label = nullptr;
    QLabel* eye_w_label_title = nullptr;
    QLabel* eye_h_label_title = nullptr;
    QLabel* count_label = nullptr;
    QLabel* preview_label = nullptr;

    // The other controls, kept so tests can press them as a user would.
    QLineEdit* input_dir_entry = nullptr;
    QLineEdit* output_dir_entry = nullptr;
    QCheckBox* subfolders_check = nullptr;
    QRadioButton* face_radio = nullptr;
    QRadioButton* eyes_radio = nullptr;
    QRadioButton* mosaic_radio = nullptr;
    QRadioButton* blur_radio = nullptr;
    QPushButton* preview_button = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* quit_button = nullptr;

    // Runs on the worker after each image, before its progress is posted.
    // Lets tests act at an exact point of a run.
    std::function<void(std::size_t current)> batch_image_hook;

private:
    void _build_ui();
    void _run_batch(BatchJob job);
    void join_worker();

    DesktopServices& services_;
    Options options_;
    std::thread worker_;
    std::atomic<bool> abandon_{false};
    bool batch_running_ = false;
    bool asking_to_stop_ = false;
    std::function<void()> deferred_final_message_;
};

} // namespace veilcast
