// Renders the main window offscreen into PNGs for the documentation: after a sample scan,
// in the middle of one with the elapsed label running, and the Results view with a hit's
// details.
// Usage: qvr_screenshot <finished.png> [<scanning.png> [<results.png>]]
// (cert_logo.png is taken from beside this program)

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "settings/config_store.h"
#include "ui/qvr_gui.h"
#include "ui/results/results_view.h"
#include "ui/theme.h"

namespace {

using qvr::MessageTag;

// Pads a label with dots so that the values under each other start in one column. The caller picks
// the count: "Loading Rules" (13 characters) with 13 dots and "Targets" (7) with 19 both come to
// 26, while the lines for one target come to 25, as in "Files" (5) with 20. A changed label needs
// its count changed with it. The label is read as Latin-1.
QString dotted(const char* label, int dots, const QString& value) {
    return QString::fromLatin1(label) + QString(dots, QLatin1Char('.')) + QLatin1Char(' ') + value;
}

// Stops right after the heading of the second target, so two pictures can share it:
// write_sample_scan goes on to finish that target, and render_scanning leaves it open and adds one
// more hit.
void write_first_target(qvr::QVRGui& w) {
    const QString rule35(35, QLatin1Char('-'));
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
}

// The totals are typed in, not computed, and have to agree with the lines above them: 1,204 +
// 3,517 files give 4,721, and 2 + 0 matches give 2. The duration 0:01:37 is the same 97 seconds
// that render_scanning puts on its clock.
void write_sample_scan(qvr::QVRGui& w) {
    const QString rule35(35, QLatin1Char('-'));
    const QString rule40(40, QLatin1Char('='));
    write_first_target(w);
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

// Filled by position, so the order must follow the members of ScanConfig. The two targets are the
// ones named in the console text, which also says "Targets" 2; change them together.
const qvr::ScanConfig kSample{"C:\\Tools\\yara-x\\yr.exe",
                              "C:\\Rules\\malware_index.yar",
                              {"C:\\Users\\analyst\\Downloads", "D:\\Shares\\Finance"},
                              "C:\\Reports"};

// Pending events are handled first, so that layout and text changes made just before the call are
// in the picture. The format is given as PNG whatever suffix the path has. A failure is reported
// here, and main only turns the false into exit code 1.
bool save(QWidget& window, const char* path) {
    QApplication::processEvents();
    if (window.grab().save(QString::fromLocal8Bit(path), "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

// A real Start whose worker never runs, on a clock held at 1 min 37 s into the second
// target: the window shows exactly what a scan shows at that moment.
bool render_scanning(const std::string& settings, const QTemporaryDir& scratch, const char* path) {
    qvr::QVRGui window(QCoreApplication::applicationDirPath().toStdString(), settings);
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    // The lambda shares ownership of the time point, so the window reads whatever *now holds at
    // each call, and the clock moves only when this function moves it.
    window.set_clock([now] { return *now; });
    // Drops the work it is handed and returns a thread that is not joinable, so nothing runs in
    // the background to change the window. Like the clock, it has to be set before start_scan.
    window.set_thread_launcher([](std::function<void()>) { return std::thread(); });
    // Start checks that the scanner and the rules exist and makes the report folder: real
    // ones stand in for the sample paths while it does.
    window.txt_yr_path->setText(QCoreApplication::applicationFilePath());
    window.txt_yara->setText(QCoreApplication::applicationFilePath());
    window.txt_output->setText(QDir(scratch.path()).filePath(QStringLiteral("reports")));
    window.show();
    window.start_scan();
    *now += std::chrono::seconds(97);
    window.txt_yr_path->setText(QString::fromStdString(kSample.yr_path));
    window.txt_yara->setText(QString::fromStdString(kSample.yara_path));
    window.txt_output->setText(QString::fromStdString(kSample.output_dir));
    // With no worker to count targets, the job is moved on by hand to match the console text,
    // which ends inside the second target. This needs the job that start_scan made.
    window.job()->targets_started = 2;
    write_first_target(window);
    window.write_console(QStringLiteral("[3] D:\\Shares\\Finance\\Q3\\macro_invoice.docm\n"
                                        "    Rule : Office_Macro_Dropper"),
                         MessageTag::match);
    // Called by hand once the clock, the job and the console all hold the moment to be shown, and
    // before the grab.
    window.check_queue();
    return save(window, path);
}

// The sample scan's hits, with the evidence a run with evidence gathers.
class SampleEvidence final : public qvr::EvidenceSource {
  public:
    // The index counts from 0 while the hits in render_results are numbered from 1, so index 0
    // describes hit 1. Index 1 is the packed file, and any higher one gets the macro document's
    // values.
    std::optional<qvr::HitEvidence> evidence(std::size_t index) const override {
        qvr::HitEvidence e;
        // Gives e.rule a value before both branches write through it.
        e.rule = qvr::RuleHit{};
        qvr::FileFacts facts;
        facts.modified = "2025-03-14T08:12:44Z";
        if (index == 0) {
            e.rule->rule = "Suspicious_Loader";
            e.rule->rule_namespace = "default";
            e.rule->tags = {"loader", "dropper"};
            e.rule->meta = {
                {"description", std::string("Loader that unpacks a payload from its overlay")},
                {"severity", std::string("high")},
                {"author", std::string("CERT team")},
                {"reference", std::string("https://attack.mitre.org/techniques/T1027/")}};
            // The doubled backslashes keep escapes such as \x90 as visible text instead of raw
            // bytes. The position 0x3a410 is 238608, which stays inside the file size of 242176
            // given below.
            e.rule->strings = {
                {"$mz", 0, "MZ\\x90\\x00\\x03\\x00\\x00\\x00", std::nullopt, std::nullopt},
                {"$overlay", 0x3a410, "UPX!\\x0d\\x24\\x02\\x08", std::nullopt, std::nullopt}};
            facts.size = 242176;
            facts.md5 = "5d41402abc4b2a76b9719d911017c592";
            facts.sha1 = "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d";
            facts.sha256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
        } else {
            // These hits keep the rule name, namespace and strings that RuleHit{} starts with;
            // just tags and a score are filled in.
            e.rule->tags = {index == 1 ? "packer" : "macro"};
            e.rule->meta = {{"score", std::int64_t{index == 1 ? 55 : 80}}};
            facts.size = index == 1 ? 88064 : 41230;
            facts.md5 = "0cc175b9c0f1b6a831c399e269772661";
            facts.sha1 = "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8";
            facts.sha256 = index == 1
                               ? "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"
                               : "3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d";
        }
        e.file = qvr::FileEvidence{facts, {}};
        return e;
    }
};

bool render_results(const std::string& settings, const char* path) {
    qvr::QVRGui window(QCoreApplication::applicationDirPath().toStdString(), settings);
    window.resize(1640, 900);  // room for every column and the selected hit's details
    window.show();
    QApplication::processEvents();
    write_sample_scan(window);
    window.results->add_hit(1, "Suspicious_Loader",
                            "C:\\Users\\analyst\\Downloads\\invoice_2025.pdf.exe",
                            "C:\\Users\\analyst\\Downloads");
    window.results->add_hit(2, "Packed_Binary",
                            "C:\\Users\\analyst\\Downloads\\tools\\setup_patch.dll",
                            "C:\\Users\\analyst\\Downloads");
    window.results->add_hit(3, "Office_Macro_Dropper",
                            "D:\\Shares\\Finance\\Q3\\macro_invoice.docm", "D:\\Shares\\Finance");
    // Set after the hits are added and before a row is selected, so the selection can already draw
    // on the evidence.
    window.results->set_evidence(std::make_shared<SampleEvidence>());
    window.views->setCurrentWidget(window.results);
    // The first row goes with index 0, the entry with the fullest evidence.
    window.results->table()->selectRow(0);
    return save(window, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <finished.png> [<scanning.png> [<results.png>]]\n",
                     argv[0]);
        return 2;
    }
    // A desktop's screen, on which the window takes its usual size (it fits smaller ones).
    QTemporaryDir screen_dir;
    // A platform chosen by the caller is respected. Otherwise the variable must be set before
    // QApplication is constructed, because Qt loads its platform plugin there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // The file object ends with this block, which closes it and flushes the JSON before
        // QApplication reads it. The folder is declared outside the block so that it outlives the
        // application.
        QFile screen(screen_dir.filePath(QStringLiteral("screen.json")));
        if (screen.open(QIODevice::WriteOnly))
            screen.write(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": 1920, )"
                         R"("height": 1200, "logicalDpi": 96}]})");
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screen.fileName().toUtf8());
    }
    QApplication app(argc, argv);
    qvr::apply_theme(app);

    // Sample settings in a folder of their own: the real settings file is left alone.
    QTemporaryDir scratch;
    const std::string settings = QDir(scratch.path()).filePath("settings.json").toStdString();
    qvr::ConfigStore::write(settings, kSample);

    {
        // The block destroys this window before another one opens on the same settings file.
        qvr::QVRGui window(QCoreApplication::applicationDirPath().toStdString(), settings);
        window.show();
        QApplication::processEvents();
        write_sample_scan(window);
        if (!save(window, argv[1])) return 1;
    }
    if (argc >= 3) {
        qvr::ConfigStore::write(settings, kSample);  // Start saved its stand-in paths
        if (!render_scanning(settings, scratch, argv[2])) return 1;
    }
    if (argc == 4) {
        // Written afresh because render_scanning has pressed Start on this file in the meantime.
        qvr::ConfigStore::write(settings, kSample);
        if (!render_results(settings, argv[3])) return 1;
    }
    return 0;
}
