#pragma once

#include <QDialog>

#include <functional>

namespace veilcast {

// The batch's progress window. Closing it by the window manager or with
// Escape asks to stop instead of closing; only the program closes it.
class ProgressPopup : public QDialog {
    Q_OBJECT
public:
    ProgressPopup(QWidget* parent, std::function<void()> on_close_request);

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> on_close_request_;
};

} // namespace veilcast
