#pragma once

#include <QString>

class QWidget;

namespace veilcast {

// What the window asks of the desktop: modal boxes, choosers and the
// clipboard. The app uses the Qt implementation; tests script a fake.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    virtual void show_error_box(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_warning_box(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_information_box(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // Empty when the user cancels.
    virtual QString choose_folder(QWidget* parent, const QString& title) = 0;
    virtual QString choose_file(QWidget* parent, const QString& title, const QString& filter) = 0;
    // Replaces the clipboard's content with `text`; throws on failure.
    virtual void set_clipboard_text(const QString& text) = 0;
};

// The real thing: QMessageBox, QFileDialog and the system clipboard.
class QtDesktopServices : public DesktopServices {
public:
    void show_error_box(QWidget* parent, const QString& title, const QString& text) override;
    void show_warning_box(QWidget* parent, const QString& title, const QString& text) override;
    void show_information_box(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    QString choose_folder(QWidget* parent, const QString& title) override;
    QString choose_file(QWidget* parent, const QString& title, const QString& filter) override;
    void set_clipboard_text(const QString& text) override;
};

} // namespace veilcast
