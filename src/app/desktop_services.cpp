/*
 * Qt implementation of DesktopServices. Each box or chooser forwards to the matching static
 * QMessageBox or QFileDialog call with the given parent. The clipboard method throws when no
 * clipboard exists.
 */
#include "app/desktop_services.hpp"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

#include <stdexcept>

namespace veilcast {

void QtDesktopServices::show_error_box(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void QtDesktopServices::show_warning_box(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDesktopServices::show_information_box(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

bool QtDesktopServices::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    // No is the default button, and any result other than Yes counts as no.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

QString QtDesktopServices::choose_folder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

QString QtDesktopServices::choose_file(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

void QtDesktopServices::set_clipboard_text(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The thrown error is caught by callers such as copy_to_clipboard, which log it and continue.
    if (clipboard == nullptr) {
        throw std::runtime_error("no clipboard is available");
    }
    // The clipboard is cleared before the new text is set.
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace veilcast
