/*
 * Turns both ways of dismissing the dialog, Escape or Cancel through reject() and the window's
 * close button through closeEvent, into a call of the stored callback. The dialog itself stays
 * open until the program closes it.
 */
#include "app/progress_popup.hpp"

#include <QCloseEvent>

namespace veilcast {

ProgressPopup::ProgressPopup(QWidget* parent, std::function<void()> on_close_request)
    : QDialog(parent), on_close_request_(std::move(on_close_request)) {}

void ProgressPopup::reject() {
    // QDialog::reject is not called, so the dialog is not hidden.
    on_close_request_();
}

void ProgressPopup::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open.
    event->ignore();
    on_close_request_();
}

} // namespace veilcast
