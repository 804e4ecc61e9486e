/*
 * A scripted DesktopServices for the window tests. Every message box and question is appended to
 * boxes with its kind, title, text and parent. Chooser and question answers are taken from the
 * front of queues, and the clipboard is a plain string that can be made to throw. Tests fill the
 * queues before acting, then read boxes, chooser_requests and clipboard.
 */
#pragma once

#include "app/desktop_services.hpp"

#include <QStringList>

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace veilcast::test {

// Records every box and answers choosers and questions from a script.
class FakeDesktopServices : public DesktopServices {
public:
    struct Box {
        QString kind; // "error", "warning", "information", "question"
        QString title;
        QString text;
        // Kept so tests can check which window a box was shown over.
        QWidget* parent;
    };

    std::vector<Box> boxes;
    std::deque<QString> chooser_answers; // empty text = cancel
    std::deque<bool> question_answers;   // default: yes
    std::function<void()> while_asking;  // runs inside the question, as a nested event loop would
    QString clipboard;
    // When true, set_clipboard_text throws and leaves clipboard unchanged.
    bool clipboard_fails = false;

    void show_error_box(QWidget* parent, const QString& title, const QString& text) override {
        boxes.push_back({"error", title, text, parent});
    }
    void show_warning_box(QWidget* parent, const QString& title, const QString& text) override {
        boxes.push_back({"warning", title, text, parent});
    }
    void show_information_box(QWidget* parent, const QString& title, const QString& text) override {
        boxes.push_back({"information", title, text, parent});
    }
    // The question is recorded before while_asking runs, so the hook already sees it in boxes.
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
        boxes.push_back({"question", title, text, parent});
        if (while_asking) {
            while_asking();
        }
        // Once the script runs out, every question is answered yes.
        if (question_answers.empty()) {
            return true;
        }
        const bool answer = question_answers.front();
        question_answers.pop_front();
        return answer;
    }
    // Requests are recorded as "folder:" plus the title, or "file:" plus the title, "|" and the
    // filter, for tests to compare.
    QString choose_folder(QWidget*, const QString& title) override { return next_choice("folder:" + title); }
    QString choose_file(QWidget*, const QString& title, const QString& filter) override {
        return next_choice("file:" + title + "|" + filter);
    }
    void set_clipboard_text(const QString& text) override {
        if (clipboard_fails) {
            throw std::runtime_error("clipboard is locked by another program");
        }
        clipboard = text;
    }

    QStringList chooser_requests;

private:
    QString next_choice(const QString& request) {
        chooser_requests << request;
        // Running out of answers returns an empty string, which counts as a cancel.
        if (chooser_answers.empty()) {
            return {};
        }
        QString answer = chooser_answers.front();
        chooser_answers.pop_front();
        return answer;
    }
};

} // namespace veilcast::test
