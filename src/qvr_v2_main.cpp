// QVR v2: the dark-themed window and its main loop.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <string>

#include "ui/qvr_gui.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qvr::apply_theme(app);
    // Where the settings go when the program's own folder can't be written (a program
    // under C:\Program Files): the user's configuration folder for this program.
    const QString user_dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const std::string user_config =
        user_dir.isEmpty() ? std::string()
                           : QDir::toNativeSeparators(
                                 QDir(user_dir).filePath(QStringLiteral("qvr_yara_x_config.json")))
                                 .toStdString();
    qvr::QVRGui window(qvr::app_base_path(), qvr::CONFIG_PATH(), user_config);
    window.show();
    return app.exec();
}
