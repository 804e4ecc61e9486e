#pragma once

#include <QApplication>

namespace veilcast {

// A QApplication that never lets a failure escape event dispatch: handlers
// are guarded where they are connected, and this catches whatever slips
// past, reports it on standard error and keeps the event loop running.
class SafeApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace veilcast
