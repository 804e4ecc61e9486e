/*
 * Runs a batch. start_batch_process checks the folders, builds a window-modal progress popup,
 * copies the settings and image list into a BatchJob, and starts a worker thread on it. _run_batch
 * runs on that worker and reaches the window only through queued calls on this object's thread:
 * one progress update per image, then one final message (finish or error), unless the run was
 * abandoned. request_stop asks for confirmation with a yes/no box. A final message that arrives
 * while that box is open is stored and replayed once the box closes.
 */
#include "app/face_mosaic_app.hpp"

#include "app/guarded.hpp"
#include "app/progress_popup.hpp"
#include "app/window_text.hpp"
#include "core/failure_report.hpp"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace veilcast {

void FaceMosaicApp::start_batch_process() {
    if (image_paths.empty()) {
        show_error("エラー", "処理対象の画像がありません。フォルダを選択してください。");
        return;
    }
    const QString out_dir = output_dir();
    if (out_dir.isEmpty()) {
        show_error("エラー", "保存先フォルダを指定してください。");
        return;
    }
    // Called without an error_code, so a failure to create the folder throws out of this method.
    std::filesystem::create_directories(to_path(out_dir));
    // Cleared before the worker starts, because the worker reads it through BatchControl and a
    // stop left over from an earlier run would end this one.
    stop_requested = false;

    auto* window = new ProgressPopup(root, guarded([this] { request_stop(); }));
    window->setWindowTitle("一括処理中");
    window->resize(380, 180);
    // Holds the main window's input until the run ends.
    window->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(window);
    layout->setAlignment(Qt::AlignHCenter);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* heading = new QLabel("一括加工処理中...");
    heading->setFont(QFont("Helvetica", 10));
    layout->addSpacing(10);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addSpacing(10 + 5);
    auto* label = new QLabel("0 / 0 枚完了");
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addSpacing(5 + 10);
    auto* bar = new QProgressBar;
    bar->setOrientation(Qt::Horizontal);
    bar->setFixedWidth(300);
    bar->setRange(0, static_cast<int>(image_paths.size()));
    bar->setValue(0);
    bar->setTextVisible(false);
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addSpacing(10 + 5);
    auto* stop_button = new QPushButton("処理を中断");
    connect(stop_button, &QPushButton::clicked, this, guarded([this](bool) { request_stop(); }));
    layout->addWidget(stop_button, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    // These are QPointers, so they become null once the popup is deleted; _update_progress and
    // _finish_batch check for that.
    popup = window;
    progress_label = label;
    progress_bar = bar;
    window->show();

    // The job holds copies of the settings and paths, so the worker never reads widgets or
    // image_paths while the window thread may be changing them.
    BatchJob job;
    job.settings = read_settings();
    job.in_dir = to_path(input_dir());
    job.out_dir = to_path(out_dir);
    job.image_paths = image_paths;
    job.model_source = options_.model_source;
    // The previous run's worker has posted its final message, so it is done.
    join_worker();
    batch_running_ = true;
    // The lambda captures this. The destructor sets abandon_ and joins, so the object outlives the
    // thread.
    worker_ = std::thread([this, job = std::move(job)]() mutable { _run_batch(std::move(job)); });
}

void FaceMosaicApp::request_stop() {
    // The question box is modal, so a second stop request (the button or the popup's own callback)
    // could arrive while it is open; this flag makes that request return instead of opening a
    // second question.
    if (asking_to_stop_) {
        return;
    }
    asking_to_stop_ = true;
    const bool yes =
        services_.ask_yes_no(popup ? static_cast<QWidget*>(popup.data()) : root, "確認", "処理を中断しますか？");
    asking_to_stop_ = false;
    if (yes) {
        // This only sets the flag. The worker notices it at its next check and still posts
        // _finish_batch, which reports the stop.
        stop_requested = true;
    }
    // The run may have ended while the question was open; its final message
    // waited so the question's window was not taken away under it.
    if (deferred_final_message_) {
        // The member is cleared before the call, so the stored message runs exactly once; because
        // asking_to_stop_ is already false, it then completes instead of being deferred again.
        std::exchange(deferred_final_message_, nullptr)();
    }
}

void FaceMosaicApp::_run_batch(BatchJob job) {
    // A queued invokeMethod runs the call later on this object's thread, not on the worker. The
    // call is wrapped in guarded, like the window's own handlers.
    const auto post = [this](auto call) { QMetaObject::invokeMethod(this, guarded(std::move(call)), Qt::QueuedConnection); };
    try {
        BatchControl control;
        control.stop_requested = &stop_requested;
        control.abandon = &abandon_;
        // Runs on the worker after each image. The test hook runs first, before progress is
        // posted.
        control.image_done = [&](std::size_t current, std::size_t total) {
            if (batch_image_hook) {
                batch_image_hook(current);
            }
            post([this, current, total] { _update_progress(current, total); });
        };
        // An abandoned run comes from the destructor, so nothing is posted to an object that is
        // being destroyed.
        if (run_batch(job, control) == BatchEnd::abandoned) {
            return;
        }
        post([this] { _finish_batch(); });
    } catch (...) {
        // The failure report is built on the worker and captured by value into the queued call.
        post([this, report = QString::fromStdString(failure_report(std::current_exception()))] {
            _handle_batch_error(report);
        });
    }
}

void FaceMosaicApp::_update_progress(std::size_t current, std::size_t total) {
    // If the bar has already been destroyed, the progress update is dropped.
    if (!progress_bar) {
        return;
    }
    progress_label->setText(QString::number(current) + " / " + QString::number(total) + " 枚完了");
    progress_bar->setValue(static_cast<int>(current));
}

void FaceMosaicApp::_finish_batch() {
    // When a final message arrives while the stop question is open, it is stored so that
    // request_stop can replay it after the answer.
    if (asking_to_stop_) {
        deferred_final_message_ = [this] { _finish_batch(); };
        return;
    }
    batch_running_ = false;
    if (popup) {
        // Deleting the popup also deletes its label and bar, which nulls all three QPointers.
        delete popup.data();
    }
    // A "yes" given while the final message was waiting sets the flag before the replay, so the
    // run is then reported as stopped.
    if (stop_requested) {
        services_.show_information_box(root, "中断", "処理を途中で中断しました。");
    } else {
        services_.show_information_box(root, "完了",
                                       "すべての画像（" + QString::number(image_paths.size()) +
                                           "枚）の処理が完了しました！\n\n保存先:\n" + output_dir());
    }
}

void FaceMosaicApp::_handle_batch_error(const QString& err_msg) {
    if (asking_to_stop_) {
        deferred_final_message_ = [this, err_msg] { _handle_batch_error(err_msg); };
        return;
    }
    batch_running_ = false;
    if (popup) {
        delete popup.data();
    }
    show_error("一括処理エラー", "処理中に予期せぬエラーが発生しました。", err_msg);
}

} // namespace veilcast
