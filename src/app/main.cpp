/*
 * Starts the window program: a SafeApplication so failures escaping event handling are reported
 * instead of ending the program, a bare root widget that FaceMosaicApp fills using the desktop
 * services, then the event loop, whose result is the exit code.
 */
#include "app/desktop_services.hpp"
#include "app/face_mosaic_app.hpp"
#include "app/safe_application.hpp"

#include <QWidget>

int main(int argc, char** argv) {
    // The application object must exist before any widget is made.
    veilcast::SafeApplication application(argc, argv);
    QWidget root;
    veilcast::QtDesktopServices services;
    veilcast::FaceMosaicApp app(&root, services);
    root.show();
    return application.exec();
}
