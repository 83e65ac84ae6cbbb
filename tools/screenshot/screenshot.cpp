// Renders the main window offscreen, after a sample scan, into a PNG for the documentation.
// Usage: qvr_screenshot <output.png>   (cert_logo.png is taken from beside this program)

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

#include "settings/config_store.h"
#include "ui/qvr_gui.h"
#include "ui/theme.h"

namespace {

using qvr::MessageTag;

QString dotted(const char* label, int dots, const QString& value) {
    return QString::fromLatin1(label) + QString(dots, QLatin1Char('.')) + QLatin1Char(' ') + value;
}

void write_sample_scan(qvr::QVRGui& w) {
    const QString rule35(35, QLatin1Char('-'));
    const QString rule40(40, QLatin1Char('='));
    w.write_console(QLatin1Char('\n') + dotted("Loading Rules", 13, "OK"), MessageTag::info);
    w.write_console(dotted("Targets", 19, "2"), MessageTag::info);

    w.write_console(QLatin1Char('\n') + rule35, MessageTag::header);
    w.write_console(QStringLiteral("Scanning C:\\Users\\analyst\\Downloads\n"), MessageTag::header);
    w.write_console(QStringLiteral("[1] C:\\Users\\analyst\\Downloads\\invoice_2025.pdf.exe\n"
                                   "    Rule : Suspicious_Loader"),
                    MessageTag::match);
    w.write_console(QStringLiteral("[2] C:\\Users\\analyst\\Downloads\\tools\\setup_patch.dll\n"
                                   "    Rule : Packed_Binary"),
                    MessageTag::match);
    w.write_console(dotted("Progress", 17, "100%"), MessageTag::notice);
    w.write_console(dotted("Files", 20, "1,204"), MessageTag::info);
    w.write_console(dotted("Matches", 18, "2"), MessageTag::match);

    w.write_console(QLatin1Char('\n') + rule35, MessageTag::header);
    w.write_console(QStringLiteral("Scanning D:\\Shares\\Finance\n"), MessageTag::header);
    w.write_console(dotted("Progress", 17, "100%"), MessageTag::notice);
    w.write_console(dotted("Files", 20, "3,517"), MessageTag::info);
    w.write_console(dotted("Matches", 18, "0"), MessageTag::notice);

    w.write_console(QLatin1Char('\n') + rule35 +
                        QStringLiteral("\nFinished\n\n"
                                       "Files Scanned : 4,721\n"
                                       "Matches       : 2\n"
                                       "Duration      : 0:01:37\n"
                                       "Report Saved  : "
                                       "C:\\Reports\\qvr_enterprise_report_20250314_093005.txt\n") +
                        rule40,
                    MessageTag::header);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qvr::apply_theme(app);

    // Sample settings in a folder of their own: the real settings file is left alone.
    QTemporaryDir settings_dir;
    const std::string settings = QDir(settings_dir.path()).filePath("settings.json").toStdString();
    qvr::ConfigStore::save_to(settings, {"C:\\Tools\\yara-x\\yr.exe",
                                         "C:\\Rules\\malware_index.yar",
                                         {"C:\\Users\\analyst\\Downloads", "D:\\Shares\\Finance"},
                                         "C:\\Reports"});

    qvr::QVRGui window(QCoreApplication::applicationDirPath().toStdString(), settings);
    window.show();
    QApplication::processEvents();
    write_sample_scan(window);
    QApplication::processEvents();

    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
