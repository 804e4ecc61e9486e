/*
 * Holds the failure reporting shared by guarded handlers and by the application's last catch
 * around event dispatch.
 */
#include "app/safe_application.hpp"

#include "app/guarded.hpp"
#include "core/failure_report.hpp"

#include <iostream>

namespace veilcast {

void report_escaped_failure() noexcept {
    try {
        // Building or writing the report may itself throw; the empty catch below keeps that from
        // breaking noexcept and ending the program.
        std::cerr << failure_report(std::current_exception()) << std::flush;
    } catch (...) {
    }
}

bool SafeApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_escaped_failure();
        // false tells Qt the event was not handled.
        return false;
    }
}

} // namespace veilcast
