/*
 * Error reporting: show_error copies the full message (with detail) to the clipboard and then
 * shows an error box. A failed copy is only written to stdout, so the box still appears.
 */
#include "app/face_mosaic_app.hpp"

#include "core/failure_report.hpp"

#include <QCoreApplication>

#include <iostream>

namespace veilcast {

void FaceMosaicApp::copy_to_clipboard(const QString& text) {
    try {
        services_.set_clipboard_text(text);
        QCoreApplication::processEvents();
    } catch (...) {
        // A failed copy must not keep the error box from showing.
        std::cout << ("クリップボードのコピーに失敗しました: " + failure_message(std::current_exception()) + "\n")
                  << std::flush;
    }
}

void FaceMosaicApp::show_error(const QString& title, const QString& message, const QString& detail) {
    // With an empty detail the copied text is just the message. Otherwise it is message, a blank
    // line, then detail, with outer whitespace trimmed. The box itself shows only the message plus
    // a note about the clipboard.
    const QString full_text = detail.isEmpty() ? message : (message + "\n\n" + detail).trimmed();
    copy_to_clipboard(full_text);
    services_.show_error_box(root, title, message + "\n\n※エラー内容をクリップボードにコピーしました。");
}

} // namespace veilcast
