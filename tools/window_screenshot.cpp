// Opens the real window, lists a folder of sample photos as a user would and
// saves a picture of the window with the preview showing.
// Usage: veilcast_window_screenshot OUTPUT.png PHOTO_FOLDER
#include "app/desktop_services.hpp"
#include "app/face_mosaic_app.hpp"
#include "app/safe_application.hpp"

#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Answers the folder chooser with the given folder; everything else as the
// real desktop would.
class ScriptedServices : public veilcast::QtDesktopServices {
public:
    explicit ScriptedServices(QString folder) : folder_(std::move(folder)) {}
    QString choose_folder(QWidget*, const QString&) override { return folder_; }

private:
    QString folder_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png PHOTO_FOLDER\n", argv[0]);
        return 2;
    }
    veilcast::SafeApplication application(argc, argv);
    QWidget root;
    ScriptedServices services(QString::fromLocal8Bit(argv[2]));
    veilcast::FaceMosaicApp app(&root, services);
    root.show();
    const QString output = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(300, [&] {
        app.select_input_dir();
        QTimer::singleShot(500, [&] {
            if (!root.grab().save(output)) {
                std::fprintf(stderr, "cannot save %s\n", argv[1]);
                QCoreApplication::exit(1);
                return;
            }
            QCoreApplication::quit();
        });
    });
    return application.exec();
}
