// QVR v2: the dark-themed window and its main loop.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>
#include <string>
#include <utility>

#include "base/product.h"
#include "platform/install_layout.h"
#include "settings/settings_files.h"
#include "ui/app_icon.h"
#include "ui/qt_text.h"
#include "ui/qvr_gui.h"
#include "ui/theme.h"

namespace {

// The user's own settings file, used when the program's folder can't be written (a program
// installed for everyone): the user's configuration folder for this program.
std::string user_settings_path() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    const QString user_dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (user_dir.isEmpty()) return {};
    return QDir::toNativeSeparators(
               QDir(user_dir).filePath(QString::fromUtf8(
                   qvr::SETTINGS_FILE_NAME.data(), qsizetype(qvr::SETTINGS_FILE_NAME.size()))))
        .toStdString();
#else
    // Our own reading of the XDG rule, which ignores a relative XDG_CONFIG_HOME.
    return qvr::xdg_settings_path(qgetenv("XDG_CONFIG_HOME").toStdString(), qvr::home_dir());
#endif
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qvr::apply_theme(app);
    // Dialogs and the taskbar take the application's icon.
    QApplication::setWindowIcon(qvr::app_icon());
    const qvr::InstallLayout layout = qvr::install_layout(qvr::app_base_path());
    // An installed program never writes beside itself (/usr/bin), not even as root.
    qvr::SettingsFiles settings =
        layout.installed ? qvr::SettingsFiles(qvr::CONFIG_PATH(), user_settings_path(),
                                              [](const std::string&) { return false; })
                         : qvr::SettingsFiles(qvr::CONFIG_PATH(), user_settings_path());
    qvr::QVRGui window(layout.data_dir, std::move(settings));
    window.show();
    // Ends when the window has closed and the reports of a finished scan are on disk.
    return qvr::exec_keeping_reports(window);
}
