/*
 * Builds the main window on a temporary application folder and checks what it shows before a scan
 * is started: field values, console text, sizes, logo, icon, fonts and colours. A test first puts
 * a settings file or logo into that folder, if it needs one, and then creates the window, since
 * the window takes them in as it is built. Widgets are looked up by object name, so renaming one
 * breaks these tests. Checks of text and state mostly use a hidden window, while those of layout
 * and painting show it first and let pending events run.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "gui_test_util.h"
#include "settings/config_store.h"
#include "ui/qvr_gui.h"

namespace qvr {
namespace {

class Window : public ::testing::Test {
  protected:
    // Each test gets a fresh fixture and so an empty folder: no settings and no logo unless the
    // test puts them there. Windows are local to the test bodies and are gone before the folder is
    // removed.
    QTemporaryDir dir;  // stands in for the application directory

    std::string settings_path() const {
        return dir.filePath("qvr_yara_x_config.json").toStdString();
    }

    // Replaces the whole file, since WriteOnly truncates it, and closes it when f goes out of
    // scope. Call it before make_window, or the window opens without these settings.
    void write_settings(const QByteArray& json) {
        QFile f(QString::fromStdString(settings_path()));
        // A fatal assertion leaves just this helper; the calling test is marked failed but runs
        // on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }

    // Copies the logo that lies beside the test program. QFile::copy does not overwrite, so an
    // existing cert_logo.png must be removed first or the assertion fails.
    void put_shipped_logo() {
        const QString shipped = QCoreApplication::applicationDirPath() + "/cert_logo.png";
        ASSERT_TRUE(QFile::copy(shipped, dir.filePath("cert_logo.png")));
    }

    // Pass true when a test reads sizes or painted colours: the window is then exposed and its
    // pending layout and paint events are handled before it is returned.
    std::unique_ptr<QVRGui> make_window(bool show = false) {
        auto w = std::make_unique<QVRGui>(dir.path().toStdString(), settings_path());
        if (show) {
            w->show();
            // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
            // void.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
            QApplication::processEvents();
        }
        return w;
    }
};

TEST_F(Window, FirstRunShowsTheDefaults) {
    auto w = make_window();
    EXPECT_EQ(test::named<QLineEdit>(*w, "txt_yr_path")->text(), QString());
    EXPECT_EQ(test::named<QLineEdit>(*w, "txt_yara")->text(), QString());
    EXPECT_EQ(test::named<QListWidget>(*w, "targets_listbox")->count(), 0);
    EXPECT_EQ(test::named<QLineEdit>(*w, "txt_output")->text().toStdString(),
              DEFAULTS().output_dir);
    // The configuration is collected back from the widgets, so equality shows that filling the
    // fields and reading them again loses nothing of the defaults.
    EXPECT_EQ(w->_collect_config(), DEFAULTS());
}

TEST_F(Window, StartsIdleWithOnlyTheBanner) {
    auto w = make_window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("QVR v2 - Quarn Threat Hunter  v3.2.0"));
    EXPECT_EQ(test::named<WatermarkedTextbox>(*w, "console")->whole_text(), test::banner());
    EXPECT_TRUE(test::named<QPushButton>(*w, "btn_start")->isEnabled());
    EXPECT_FALSE(test::named<QPushButton>(*w, "btn_stop")->isEnabled());
    EXPECT_TRUE(test::named<QPushButton>(*w, "btn_save")->isEnabled());
    EXPECT_TRUE(test::named<QPushButton>(*w, "btn_report")->isEnabled());
    EXPECT_EQ(test::named<QLabel>(*w, "lbl_status")->text(), QStringLiteral("Ready"));
    EXPECT_NE(test::named<QProgressBar>(*w, "progress")->maximum(),
              0);  // a range of 0..0 would be moving
    EXPECT_EQ(test::named<QProgressBar>(*w, "progress")->value(), 0);
    // Typing into the console changes nothing.
    test::named<WatermarkedTextbox>(*w, "console")->setFocus();
    QTest::keyClicks(test::named<WatermarkedTextbox>(*w, "console"), QStringLiteral("typed"));
    // Typing tries to insert and Backspace to delete; the unchanged banner rules out both.
    QTest::keyClick(test::named<WatermarkedTextbox>(*w, "console"), Qt::Key_Backspace);
    EXPECT_EQ(test::named<WatermarkedTextbox>(*w, "console")->whole_text(), test::banner());
}

TEST_F(Window, SettingsFileFillsTheFieldsAndDuplicatesStay) {
    // The list holds "/data" twice and an entry with outer spaces, to show that rows are neither
    // merged nor trimmed. The unknown key "other" must not stop the rest from loading.
    write_settings(R"({
  "output_dir": "/reports/ü",
  "targets": ["/data", " /spaced ", "/data"],
  "yr_path": "/opt/yara-x/yr",
  "yara_path": "/rules/main.yar",
  "other": 1
})");
    auto w = make_window();
    EXPECT_EQ(test::named<QLineEdit>(*w, "txt_yr_path")->text(), QStringLiteral("/opt/yara-x/yr"));
    EXPECT_EQ(test::named<QLineEdit>(*w, "txt_yara")->text(), QStringLiteral("/rules/main.yar"));
    EXPECT_EQ(test::named<QLineEdit>(*w, "txt_output")->text(), QStringLiteral("/reports/ü"));
    ASSERT_EQ(test::named<QListWidget>(*w, "targets_listbox")->count(), 3);
    EXPECT_EQ(test::named<QListWidget>(*w, "targets_listbox")->item(0)->text(),
              QStringLiteral("/data"));
    EXPECT_EQ(test::named<QListWidget>(*w, "targets_listbox")->item(1)->text(),
              QStringLiteral(" /spaced "));
    EXPECT_EQ(test::named<QListWidget>(*w, "targets_listbox")->item(2)->text(),
              QStringLiteral("/data"));

    // Collecting trims the three fields and takes the rows as they stand.
    test::named<QLineEdit>(*w, "txt_yr_path")->setText(QStringLiteral("  /opt/yara-x/yr\t"));
    // A field of nothing but blanks is collected as an empty string, the second member of the
    // expected configuration below.
    test::named<QLineEdit>(*w, "txt_yara")->setText(QStringLiteral("   "));
    const ScanConfig expected{"/opt/yara-x/yr", "", {"/data", " /spaced ", "/data"}, "/reports/ü"};
    EXPECT_EQ(w->_collect_config(), expected);
}

// A settings file that stands there but was not read, or was read in part, is said in the
// console when the window opens, with the reason and the file, before the user redoes the
// choices it held; a good file or none says nothing.
TEST_F(Window, ASettingsFileNotReadIsSaidWhenTheWindowOpens) {
    struct Case {
        const char* name;
        QByteArray text;  // empty: no file
        QString opening;  // of the line after the banner; empty: the banner alone
    };
    const QString path = QString::fromStdString(settings_path());
    const Case cases[] = {
        {"no file", {}, {}},
        {"a good file", R"({"yr_path": "/opt/yr"})", {}},
        {"invalid JSON",
         "{\"yr_path\": ", "[!] The settings file was not read (it is not valid JSON: "},
        {"not an object", "[]", "[!] The settings file was not read (it is not valid JSON: "},
        {"an entry of the wrong type", R"({"yr_path": 1, "yara_path": "/r"})",
         "[!] The settings file's entry yr_path: not text was left out: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so the file of the case before must go; otherwise "no file"
        // would depend on the order of the table.
        QFile::remove(path);
        if (!c.text.isEmpty()) write_settings(c.text);
        // A new window for each case, as the message belongs to opening and an existing window
        // would keep its old console text.
        auto w = make_window();
        const QStringList lines =
            test::named<WatermarkedTextbox>(*w, "console")->whole_text().split(QLatin1Char('\n'));
        if (c.opening.isEmpty()) {
            EXPECT_EQ(test::named<WatermarkedTextbox>(*w, "console")->whole_text(), test::banner());
            continue;
        }
        ASSERT_EQ(lines.size(), 5)
            << test::named<WatermarkedTextbox>(*w, "console")->whole_text().toStdString();
        EXPECT_TRUE(lines[3].startsWith(c.opening)) << lines[3].toStdString();
        EXPECT_TRUE(lines[3].endsWith(path)) << "names the file: " << lines[3].toStdString();
        // One colour in the list means the whole line is painted in it, not just its "[!]" mark.
        EXPECT_EQ(test::line_colours(*test::named<WatermarkedTextbox>(*w, "console")).at(3),
                  std::vector<QColor>{QColor("#e5c07b")});
    }
}

TEST_F(Window, KeepsItsMinimumAndOnlyTheRightPanelGrows) {
    auto w = make_window(true);
    EXPECT_EQ(w->size(), QSize(1250, 780));
    // Taken as a base and not written as a number, so the checks below test how the panel grows
    // whatever margins lie around it.
    const int right_at_start = test::named<QFrame>(*w, "right_frame")->width();
    EXPECT_EQ(test::named<QScrollArea>(*w, "left_frame")->width(), 390);

    // Less than the minimum in both directions, so the window stops at 1050x680. The width falls
    // by 1250 - 1050 = 200, and the right panel has to give up all of it.
    w->resize(800, 500);
    QApplication::processEvents();
    EXPECT_EQ(w->size(), QSize(1050, 680));
    EXPECT_EQ(test::named<QScrollArea>(*w, "left_frame")->width(), 390);
    EXPECT_EQ(test::named<QFrame>(*w, "right_frame")->width(), right_at_start - 200);

    // Now 1700 - 1250 = 450 wider than at the start; the left panel keeps its 390 and the right
    // one takes the whole gain.
    w->resize(1700, 1000);
    QApplication::processEvents();
    EXPECT_EQ(test::named<QScrollArea>(*w, "left_frame")->width(), 390);
    EXPECT_EQ(test::named<QFrame>(*w, "right_frame")->width(), right_at_start + 450);
    EXPECT_EQ(test::named<QScrollArea>(*w, "left_frame")->height(), 1000);  // fills its cell
}

TEST_F(Window, LogoBadgeFallsBackToTheRedTextBadge) {
    enum class Logo { missing, broken, shipped };
    for (Logo logo : {Logo::missing, Logo::broken, Logo::shipped}) {
        // Each round starts without a logo: "missing" needs that, and the copy for "shipped" would
        // fail on top of the broken file.
        QFile::remove(dir.filePath("cert_logo.png"));
        if (logo == Logo::broken) test::write_broken_png(dir.filePath("cert_logo.png"));
        if (logo == Logo::shipped) put_shipped_logo();
        const bool has_logo = logo == Logo::shipped;
        // The trace prints the enum's number: 0 missing, 1 broken, 2 shipped.
        SCOPED_TRACE(int(logo));

        auto w = make_window(true);
        QLabel* badge = test::named<QLabel>(*w, "logo_badge");
        EXPECT_EQ(badge->size(), QSize(52, 52));
        // The window's image and the console's background follow the same condition as the badge:
        // a file that cannot be decoded counts as no logo at all.
        EXPECT_EQ(w->logo_img.isNull(), !has_logo);
        EXPECT_EQ(test::named<WatermarkedTextbox>(*w, "console")->bg_photo().isNull(), !has_logo);
        if (has_logo) {
            EXPECT_EQ(badge->text(), QString());
            EXPECT_EQ(badge->pixmap().size(), QSize(52, 52));
        } else {
            EXPECT_EQ(badge->text(), QStringLiteral("QVR"));
            EXPECT_TRUE(badge->pixmap().isNull());
            EXPECT_TRUE(badge->font().bold());
            EXPECT_EQ(badge->font().pointSize(), 14);
            // The point is at half the 52 pixel width and 3 below the top edge, where the badge's
            // background shows and not its letters.
            EXPECT_EQ(test::painted_colour(badge, QPoint(26, 3)), QColor("#cc0000"));
        }
    }
}

TEST_F(Window, TheShippedLogoIsASquareImage) {
    put_shipped_logo();
    const QImage logo(dir.filePath("cert_logo.png"));
    // A null image is 0x0 and would pass the comparison of width and height, so loading is checked
    // first.
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.width(), logo.height());
}

// The window's icon is the logo in every size the build made, each a picture of the logo
// (not blank, not another image): its mean colour matches the logo's own scaled down.
TEST_F(Window, HasTheLogoAsItsIconInEverySize) {
    // The window is built before the logo is copied into its folder, so the icon cannot come from
    // that file.
    auto w = make_window();
    const QIcon icon = w->windowIcon();
    ASSERT_FALSE(icon.isNull());
    QList<QSize> sizes = icon.availableSizes();
    // The order of availableSizes is not relied on. Width alone is enough to sort by, as the
    // expected sizes are square and all differ.
    std::sort(sizes.begin(), sizes.end(),
              [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
    const QList<QSize> expected = {{16, 16}, {24, 24},   {32, 32},  {48, 48},
                                   {64, 64}, {128, 128}, {256, 256}};
    EXPECT_EQ(sizes, expected);

    put_shipped_logo();
    const QImage logo =
        QImage(dir.filePath("cert_logo.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(logo.isNull());
    // Smooth scaling down to a single pixel blends the whole picture, which gives one colour that
    // can be compared between images of different sizes.
    const auto mean = [](const QImage& image) {
        const QImage small = image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return small.pixelColor(0, 0);
    };
    const QColor logo_mean = mean(logo);
    for (const QSize& size : expected) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        SCOPED_TRACE(size.width());
        // QIcon may return a smaller pixmap than the one asked for, so the size is checked as well
        // as the colour.
        EXPECT_EQ(image.size(), size);
        const QColor m = mean(image);
        // Scaling shifts the mean a little, so each channel may differ by up to 24 of 255: a logo
        // mean of 100 accepts 76 to 124.
        EXPECT_NEAR(m.red(), logo_mean.red(), 24);
        EXPECT_NEAR(m.green(), logo_mean.green(), 24);
        EXPECT_NEAR(m.blue(), logo_mean.blue(), 24);
        EXPECT_NEAR(m.alpha(), logo_mean.alpha(), 24);
    }
}

struct WidgetCase {
    const char* name;
    QString text;  // button or label text, or the entry's placeholder
    int width;     // fixed width, or 0 when the layout decides
    bool bold;
};

TEST_F(Window, WidgetsCarryTheirNamesTextsAndWidths) {
    const WidgetCase cases[] = {
        {"txt_yr_path", "Select yr.exe path...", 0, false},
        {"txt_yara", "Select rule file or folder...", 0, false},
        {"txt_output", "Select report folder...", 0, false},
        {"btn_browse_yr_path", "Browse", 70, false},
        {"btn_browse_yara_folder", "Browse Folder", 110, false},
        {"btn_browse_yara_file", "Browse File", 110, false},
        {"btn_add_target", "+ Add Path", 95, false},
        {"btn_remove_target", "- Remove", 75, false},
        {"btn_clear_targets", "Clear", 60, false},
        {"btn_browse_output", "Browse", 70, false},
        {"btn_start", QStringLiteral("\u25B6 Start Scan"), 110, true},
        {"btn_stop", QStringLiteral("\u23F9 Stop"), 80, true},
        {"btn_save", QStringLiteral("\U0001F4BE Save Output"), 110, false},
        {"btn_report", QStringLiteral("\U0001F4C2 Open Reports"), 120, false},
        {"lbl_status", "Ready", 0, false},
        {"progress", "", 300, false},
    };
    auto w = make_window(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* widget = w->findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr);
        // The column "text" is compared with whatever the widget's type calls for. The progress
        // bar matches none of the three casts, so its empty text is not checked, but its width and
        // font are.
        if (auto* e = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(e->placeholderText(), c.text);
        } else if (auto* b = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(b->text(), c.text);
        } else if (auto* l = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(l->text(), c.text);
        }
        // A width of 0 in the table skips this check, because the layout sets that widget's size.
        if (c.width) {
            EXPECT_EQ(widget->width(), c.width);
        }
        EXPECT_EQ(widget->font().bold(), c.bold);
    }

    // The second value is the point size, with 0 for a size that is not checked; bold is required
    // of all six.
    const std::pair<QString, int> labels[] = {
        {"QVR v2", 18},
        {"Quarn Threat Hunter", 12},
        {"YARA-X Executable (yr.exe):", 0},
        {"YARA Rule File (.yar) or Folder:", 0},
        {"Scan Target Folders / Drives:", 0},
        {"Report Output Folder:", 0},
    };
    // These labels are found by their exact text and not by object name, so a changed wording
    // fails here as not found.
    const auto all_labels = w->findChildren<QLabel*>();
    for (const auto& [text, size] : labels) {
        auto it = std::find_if(all_labels.begin(), all_labels.end(),
                               [&](QLabel* l) { return l->text() == text; });
        // Must stay fatal and before the lines below, which dereference the iterator.
        ASSERT_NE(it, all_labels.end()) << text.toStdString();
        EXPECT_TRUE((*it)->font().bold()) << text.toStdString();
        if (size) {
            EXPECT_EQ((*it)->font().pointSize(), size) << text.toStdString();
        }
    }

    EXPECT_EQ(test::named<QListWidget>(*w, "targets_listbox")->selectionMode(),
              QAbstractItemView::ExtendedSelection);
    const QWidget* fixed_pitch[] = {test::named<QListWidget>(*w, "targets_listbox"),
                                    test::named<WatermarkedTextbox>(*w, "console")};
    for (const QWidget* widget : fixed_pitch) {
        // families() gives the font asked for, even where Consolas is not installed. The check of
        // equal advances covers the font really used, which must still be fixed pitch.
        EXPECT_EQ(widget->font().families().value(0), QStringLiteral("Consolas"));
        EXPECT_TRUE(test::has_equal_advances(widget->font()));
    }
    EXPECT_EQ(test::named<WatermarkedTextbox>(*w, "console")->font().pointSize(), 13);
}

TEST_F(Window, ButtonsArePaintedInTheirColours) {
    auto w = make_window(true);
    const std::pair<QPushButton*, const char*> cases[] = {
        {test::named<QPushButton>(*w, "btn_start"), "#28a745"},
        {test::named<QPushButton>(*w, "btn_save"), "#333333"},
        {test::named<QPushButton>(*w, "btn_report"), "#333333"},
        {w->findChild<QPushButton*>("btn_browse_yr_path"), "#1f6aa5"},  // the theme's blue
    };
    for (const auto& [b, colour] : cases) {
        // Sampled 4 pixels from the left edge at half height, inside the button's fill and clear
        // of its rounded corners and its text.
        EXPECT_EQ(test::painted_colour(b, QPoint(4, b->height() / 2)), QColor(colour))
            << b->objectName().toStdString();
    }
    // Disabled, Stop is grey rather than its red.
    const QColor stop =
        test::painted_colour(test::named<QPushButton>(*w, "btn_stop"),
                             QPoint(4, test::named<QPushButton>(*w, "btn_stop")->height() / 2));
    // Equal red, green and blue make a grey; the exact shade is left open.
    EXPECT_EQ(stop.red(), stop.green());
    EXPECT_EQ(stop.green(), stop.blue());

    EXPECT_EQ(test::painted_colour(test::named<QListWidget>(*w, "targets_listbox")->viewport(),
                                   QPoint(5, 5)),
              QColor("#0a0a0a"));
}

// The whole window on the screen it opens on, its minimum too: on a desktop's screen the
// usual 1250x780 and 1050x680; on 1920x1080 at 150 % with a taskbar (the run with
// QVR_TEST_SCREEN=1920x1032 and QT_SCALE_FACTOR=1.5) smaller, yet every control still shows.
TEST(WindowOnScreen, TheWholeWindowAndItsMinimumFitTheScreensFreeArea) {
    // Declared before the window, so that it is destroyed after it and the folder is still there
    // while the window closes.
    QTemporaryDir dir;
    QVRGui w(dir.path().toStdString(), dir.filePath("settings.json").toStdString());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect free = w.screen()->availableGeometry();
    // What the title bar and borders add around the client area; 0x0 on a platform that draws
    // none.
    const QSize frame = w.frameGeometry().size() - w.geometry().size();
    EXPECT_TRUE(free.contains(w.frameGeometry()))
        << "window " << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
        << w.frameGeometry().width() << "x" << w.frameGeometry().height() << " on " << free.width()
        << "x" << free.height();
    // minimumWidth and minimumHeight leave out the window's frame, so it is added before comparing
    // with the screen's free area.
    EXPECT_LE(w.minimumWidth() + frame.width(), free.width());
    EXPECT_LE(w.minimumHeight() + frame.height(), free.height());
    // The usual size plus 50 pixels each way for the frame. The scaled run has 1920 / 1.5 = 1280
    // by 1032 / 1.5 = 688, below both limits, so there the exact sizes are not required.
    if (free.width() >= 1300 && free.height() >= 830) {
        EXPECT_EQ(w.size(), QSize(1250, 780));
        EXPECT_EQ(w.minimumSize(), QSize(1050, 680));
    }

    // At its minimum the control bar and the status row are still inside the window.
    w.resize(1, 1);
    QApplication::processEvents();
    EXPECT_EQ(w.size(), w.minimumSize());
    for (QWidget* control : std::initializer_list<QWidget*>{
             test::named<QPushButton>(w, "btn_start"), test::named<QPushButton>(w, "btn_stop"),
             test::named<QPushButton>(w, "btn_save"), test::named<QPushButton>(w, "btn_report"),
             test::named<QLabel>(w, "lbl_status"), test::named<QProgressBar>(w, "progress")}) {
        // Controls sit in nested panels and their own positions are relative to those, so mapTo
        // turns the corner into window coordinates before comparing. The whole rectangle must lie
        // inside; a control cut off at an edge fails.
        const QRect at(control->mapTo(&w, QPoint(0, 0)), control->size());
        EXPECT_TRUE(w.rect().contains(at)) << control->objectName().toStdString();
    }
}

}  // namespace
}  // namespace qvr
