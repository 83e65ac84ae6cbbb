// Child program of the close-during-scan test: the window as the real program runs it,
// closed while its scanner hangs. Exits with what the main loop returns.
//   close_during_scan_helper <app dir> <yr> <rules> <target> <report dir>
// The scanner is expected to write <app dir>/scanner.pid; exits 3 when the scan never gets
// going.

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "deadline.h"
#include "ui/qvr_gui.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qvr::apply_theme(app);
    const QString app_dir = QString::fromLocal8Bit(argv[1]);
    qvr::QVRGui window(argv[1], (app_dir + "/qvr_yara_x_config.json").toStdString());
    window.txt_yr_path->setText(QString::fromLocal8Bit(argv[2]));
    window.txt_yara->setText(QString::fromLocal8Bit(argv[3]));
    window.targets_listbox->addItem(QString::fromLocal8Bit(argv[4]));
    window.txt_output->setText(QString::fromLocal8Bit(argv[5]));
    window.show();
    window.start_scan();

    // Close once the scanner runs and its first match is on screen.
    const QString pid_file = app_dir + "/scanner.pid";
    QDeadlineTimer deadline(qvr::test::kPromptMs);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileInfo::exists(pid_file) &&
            window.console->whole_text().contains(QStringLiteral("[1] /x/a.exe"))) {
            poll.stop();
            window.close();
        } else if (deadline.hasExpired()) {
            std::exit(3);
        }
    });
    poll.start(20);
    return app.exec();
}
