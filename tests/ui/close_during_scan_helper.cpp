// Child program of the close-during-scan tests: the window as the real program runs it,
// with its main loop (exec_keeping_reports), closed during a scan.
//   close_during_scan_helper <app dir> <yr> <rules> <target> <report dir> [reports]
// Without "reports": closed while its scanner hangs; the scanner is expected to write
// <app dir>/scanner.pid. With "reports": closed while the finished scan writes its reports;
// exits 4 when the reports were already written at that moment (nothing was tested).
// Exits 3 when the scan never gets that far, else with what the main loop returns.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <cstring>

#include "deadline.h"
#include "ui/qvr_gui.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) return 2;
    const bool during_reports = argc == 7 && std::strcmp(argv[6], "reports") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qvr::apply_theme(app);
    const QString app_dir = QString::fromLocal8Bit(argv[1]);
    const QString report_dir = QString::fromLocal8Bit(argv[5]);
    qvr::QVRGui window(argv[1], (app_dir + "/qvr_yara_x_config.json").toStdString());
    window.txt_yr_path->setText(QString::fromLocal8Bit(argv[2]));
    window.txt_yara->setText(QString::fromLocal8Bit(argv[3]));
    window.targets_listbox->addItem(QString::fromLocal8Bit(argv[4]));
    window.txt_output->setText(report_dir);
    window.show();
    window.start_scan();

    // Close once the scanner runs and its first match is on screen, or once the job is
    // past its last target.
    const QString pid_file = app_dir + "/scanner.pid";
    QDeadlineTimer deadline(qvr::test::kPromptMs);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool now = during_reports
                             ? window.job()->phase.load() == qvr::JobPhase::writing_reports
                             : QFileInfo::exists(pid_file) && window.console->whole_text().contains(
                                                                  QStringLiteral("[1] /x/a.exe"));
        if (now) {
            poll.stop();
            // The JSON report comes last: there already, there was no write to close during.
            if (during_reports &&
                !QDir(report_dir).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty())
                std::exit(4);
            window.close();
        } else if (deadline.hasExpired()) {
            std::exit(3);
        }
    });
    poll.start(during_reports ? 2 : 20);
    return qvr::exec_keeping_reports(window);
}
