#pragma once

#include "app/face_mosaic_app.hpp"
#include "fake_desktop_services.hpp"
#include "support/local_http_server.hpp"
#include "support/test_environment.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace veilcast::test {

// A window on the offscreen platform, with scripted boxes and choosers, run
// in a fresh working directory. The model source can only fail, so nothing
// ever reaches an outside host; tests that need the model copy it in.
class AppTest : public testing::Test {
protected:
    void SetUp() override {
        cwd = std::make_unique<WorkingDirectory>(dir.path());
        root = std::make_unique<QWidget>();
        FaceMosaicApp::Options options;
        options.model_source = LocalHttpServer::unreachable_model_source();
        app = std::make_unique<FaceMosaicApp>(root.get(), services, options);
    }
    void TearDown() override {
        app.reset();
        root.reset();
        cwd.reset();
    }

    // Processes events until `done` or a generous time limit.
    template <typename Condition>
    bool wait_for(Condition done, int limit_ms = 120000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > limit_ms) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    TempDir dir;
    std::unique_ptr<WorkingDirectory> cwd;
    FakeDesktopServices services;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<FaceMosaicApp> app;
};

} // namespace veilcast::test
