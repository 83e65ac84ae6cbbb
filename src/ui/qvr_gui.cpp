/*
 * Builds the main window and links its widgets to the actions that other files implement. The
 * constructor runs in a fixed order: default services, window size, left and right panels,
 * keyboard, stored settings, banner, then an idle timer. The panel builders leave the fields,
 * lists and buttons in members, and the later steps and the click handlers work on those members,
 * so both panels must exist before settings are loaded or console text is written. Settings go
 * from SettingsFiles into the widgets at start-up, and are gathered from the widgets again when a
 * configuration is needed. Dialogs, folder opener, thread launcher and clock can be replaced after
 * construction.
 */
#include "ui/qvr_gui.h"
// The window and its two panels; the controls and the actions live in files of their own.

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/install_layout.h"
#include "ui/app_icon.h"
#include "ui/app_info.h"
#include "ui/options_panel.h"
#include "ui/qt_text.h"
#include "ui/target_list_input.h"
#include "ui/theme.h"

namespace qvr {
namespace {

// With the 15 px side padding taken off twice, 360 px remain for the controls, and less while the
// vertical scroll bar shows. A row of fixed-width buttons must fit in that.
constexpr int kLeftPanelWidth = 390;
constexpr int kSidePadding = 15;
// Side of the square badge in pixels, also the size the logo image is scaled to, so the two match.
constexpr int kLogoSide = 52;

// A point_size of 0 keeps the application font's own size: QFont accepts only sizes above zero, so
// the setter is skipped then.
QFont bold_font(int point_size = 0) {
    QFont font;
    if (point_size > 0) font.setPointSize(point_size);
    font.setBold(true);
    return font;
}

// The label also names `control` for screen readers: its text without the colon.
QLabel* section_label(const QString& text, QWidget* control) {
    auto* label = new QLabel(text);
    label->setFont(bold_font());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The control must exist before its label is made, so callers create the field first although
    // the label stands above it.
    label->setBuddy(control);
    QString name = text;
    // Only one final colon is dropped: "Report Output Folder:" gives "Report Output Folder", and a
    // text without a colon is used whole.
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    control->setAccessibleName(name);
    return label;
}

// The button is returned without a parent; it gets one, and with it an owner, when its layout
// belongs to a widget. The fixed width lets rows be planned in pixels.
QPushButton* button(const QString& object_name, const QString& text, int width) {
    auto* b = new QPushButton(text);
    b->setObjectName(object_name);
    b->setFixedWidth(width);
    return b;
}

// Sets no width: field_row gives the field whatever its row has left over.
QLineEdit* entry(const QString& object_name, const QString& placeholder) {
    auto* e = new QLineEdit;
    e->setObjectName(object_name);
    e->setPlaceholderText(placeholder);
    return e;
}

// A transparent row holding a horizontal layout without margins of its own.
QHBoxLayout* row_layout(QWidget* row) {
    // Constructed on `row`, the layout makes the widgets added to it children of that row. Spacing
    // is zero, so each gap is an explicit addSpacing, and a caller that wants margins sets them
    // afterwards.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A path field stretched across its row, 5 px of space, then its Browse button if any
// (the rules field has its buttons on a row of their own, but keeps the same right edge).
QWidget* field_row(QLineEdit* field, QPushButton* browse) {
    auto* row = new QWidget;
    auto* layout = row_layout(row);
    layout->addWidget(field, 1);
    layout->addSpacing(5);
    if (browse) layout->addWidget(browse);
    return row;
}

// Adds `w` to the panel column with its vertical padding above and below.
void add_padded(QVBoxLayout* column, QWidget* w, int above, int below) {
    // The column itself has no spacing, so the gap between two blocks is the `below` of the first
    // plus the `above` of the second: 12 under the executable field and 5 over the rules label
    // make 17 px.
    column->addSpacing(above);
    column->addWidget(w);
    column->addSpacing(below);
}

}  // namespace

// Wraps the two paths in a SettingsFiles and delegates, so that all the set-up stays in the other
// constructor.
QVRGui::QVRGui(std::string app_dir, std::string config_path, std::string user_config_path,
               QWidget* parent)
    : QVRGui(std::move(app_dir), SettingsFiles(std::move(config_path), std::move(user_config_path)),
             parent) {}

// The stored settings are read within this constructor, while the services can be replaced only
// after it. The initializers therefore install working defaults for dialogs, folder opener, thread
// launcher and clock.
QVRGui::QVRGui(std::string app_dir, SettingsFiles settings, QWidget* parent)
    : QMainWindow(parent),
      app_path(std::move(app_dir)),
      settings_(std::move(settings)),
      dialogs_(std::make_unique<QtDialogProvider>()),
      folder_opener_(open_folder_on_desktop),
      thread_launcher_(ScanWorker::plain_launch),
      clock_([] { return std::chrono::steady_clock::now(); }) {
    install_console_accessible();
    setWindowTitle(
        QStringLiteral("%1  v%2").arg(QLatin1String(APP_TITLE), QLatin1String(APP_VERSION)));
    setWindowIcon(app_icon());
    fit_to_screen();

    // Made without a parent: setCentralWidget hands the widget, its layouts and both panels to the
    // window, which deletes them.
    auto* central = new QWidget;
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(_build_left_panel(), 0, 0);
    // The right panel sits 10 px inside its cell on every side.
    auto* right_cell = new QVBoxLayout;
    right_cell->setContentsMargins(10, 10, 10, 10);
    right_cell->addWidget(_build_right_panel());
    grid->addLayout(right_cell, 0, 1);
    grid->setColumnStretch(1, 1);  // only the right panel takes extra width
    grid->setRowStretch(0, 1);
    setCentralWidget(central);
    // Comes after both builders, when the widgets they keep in members exist.
    _setup_keyboard();

    // Needs the fields, the options panel and the target list from _build_left_panel. It must also
    // precede the loop over load_notices, which reports on this load.
    _load_config_into_ui();
    print_banner();
    // A settings file that was not read, or read in part, is said before the user redoes
    // the choices it held; and which file gave them when it was not the one beside us.
    for (const std::string& notice : settings_.load_notices())
        write_console(qstr(notice), MessageTag::warning);

    // One shot at a time: check_queue arms the next run itself. Started by Start: an idle
    // window has no messages coming and is not woken for nothing.
    pump_ = new QTimer(this);
    pump_->setObjectName(QStringLiteral("pump"));
    pump_->setSingleShot(true);
    // Connected once for the life of the window; each later start of the timer leads to a single
    // call of check_queue.
    connect(pump_, &QTimer::timeout, this, &QVRGui::check_queue);
}

// The body runs before the members are destroyed, and the child widgets go last, in the base
// class. The notifier is thus removed while the whole window still stands.
QVRGui::~QVRGui() {
    // A worker still running after the window has gone must never wait for it, nor wake it.
    session_.set_notify({});
}

// The window owns the provider, and the former one is destroyed here, so no dialog of it may be
// open. The provider must not be null: the actions call it without a test.
void QVRGui::set_dialogs(std::unique_ptr<DialogProvider> dialogs) {
    dialogs_ = std::move(dialogs);
}
// The opener receives a folder and answers whether it could be shown. On false, Open Reports and
// the reveal of a match display the path in a warning instead.
void QVRGui::set_folder_opener(FolderOpener opener) {
    folder_opener_ = std::move(opener);
}
void QVRGui::set_thread_launcher(ThreadLauncher launcher) {
    thread_launcher_ = std::move(launcher);
}
// The default reads steady_clock, which does not jump when the system time is changed, so
// differences between two readings stay meaningful.
void QVRGui::set_clock(Clock clock) {
    clock_ = std::move(clock);
}

// Example: 1366x728 free pixels leave a room of 1350x688. The minimum stays 1050x680, the size
// becomes 1250x688, and since 688 is less than 780 the window is also placed. With 1024x728 free
// the room is 1008x688, and the minimum width drops to 1008. Without a screen the room equals the
// wanted size, so nothing is reduced or moved.
void QVRGui::fit_to_screen() {
    const QSize wanted(1250, 780);
    const QSize least(1050, 680);
    QSize room = wanted;
    QPoint at;
    if (const QScreen* shown_on = screen()) {
        const QRect free = shown_on->availableGeometry();
        // The title bar and borders the system adds, which are not known before the window
        // is shown: a Windows title bar at any scale takes about this much.
        room = free.size() - QSize(16, 40);
        at = free.topLeft() + QPoint(8, 32);
    }
    // The minimum is cut down as well, and before the resize: Qt raises a requested size to the
    // minimum, which would push the window past a small screen.
    setMinimumSize(least.boundedTo(room));
    resize(wanted.boundedTo(room));
    // Placed only where the usual size would not fit: elsewhere the system chooses.
    if (room.width() < wanted.width() || room.height() < wanted.height()) move(at);
}

// Gives only the place where the logo is expected, in the application folder. Both callers, the
// badge and the console set-up, check that the file exists.
QString QVRGui::logo_path() const {
    return QDir(qstr(app_path)).filePath(QLatin1String(LOGO_FILE_NAME));
}

QLabel* QVRGui::_build_logo_badge() {
    auto* badge = logo_badge = new QLabel;
    badge->setObjectName(QStringLiteral("logo_badge"));
    badge->setFixedSize(kLogoSide, kLogoSide);
    badge->setAlignment(Qt::AlignCenter);

    const QString path = logo_path();
    QImage image;
    // A missing file and one that QImage cannot decode end alike: logo_img stays null, and the
    // branch below shows the red text badge.
    if (QFileInfo::exists(path) && image.load(path)) {
        // The aspect ratio is ignored so that the badge is filled exactly: a 200x100 image is
        // squeezed to 52x52.
        logo_img = QPixmap::fromImage(
            image.scaled(kLogoSide, kLogoSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    if (!logo_img.isNull()) {
        badge->setPixmap(logo_img);
        badge->setStyleSheet(
            QStringLiteral("QLabel { background-color: #141414; border-radius: 8px; }"));
    } else {
        badge->setText(QStringLiteral("QVR"));
        badge->setFont(bold_font(14));
        badge->setStyleSheet(QStringLiteral(
            "QLabel { color: white; background-color: #cc0000; border-radius: 8px; }"));
    }
    return badge;
}

// Stacks the blocks from top to bottom in one column inside a scroll area, so a low window can
// still reach all of them. The connections come last, once the buttons they name exist.
QWidget* QVRGui::_build_left_panel() {
    left_frame = new QScrollArea;
    left_frame->setObjectName(QStringLiteral("left_frame"));
    left_frame->setFixedWidth(kLeftPanelWidth);
    left_frame->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport. Otherwise it would keep its own preferred
    // size and the stretched fields would not fill the panel.
    left_frame->setWidgetResizable(true);
    // With no horizontal bar, a control wider than the viewport would be cut off with no way to
    // scroll to it.
    left_frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left_frame->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("left_content"));
    // The selector names this one widget: a bare background rule would pass down to the child
    // widgets too. The other panel frames are styled the same way.
    content->setStyleSheet(QStringLiteral("QWidget#left_content { background-color: #1f1f1f; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    column->setSpacing(0);

    // 1: header row with the badge and the title group.
    auto* header = new QWidget;
    auto* header_row = row_layout(header);
    header_row->addWidget(_build_logo_badge());
    header_row->addSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("QVR v2"));
    title->setFont(bold_font(18));
    title->setStyleSheet(QStringLiteral("color: #ffffff;"));
    auto* subtitle = new QLabel(QStringLiteral("Quarn Threat Hunter"));
    subtitle->setFont(bold_font(12));
    subtitle->setStyleSheet(QStringLiteral("color: #ff4d4d;"));
    for (QLabel* l : {title, subtitle}) {
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        titles->addWidget(l);
    }
    header_row->addLayout(titles);
    header_row->addStretch(1);
    add_padded(column, header, 15, 10);

    // 2: separator.
    auto* separator = new QFrame;
    separator->setFixedHeight(2);
    separator->setStyleSheet(QStringLiteral("background-color: #333333; border: none;"));
    add_padded(column, separator, 0, 15);

    // 3-4: scanner executable.
    txt_yr_path = entry(QStringLiteral("txt_yr_path"), QStringLiteral("Select yr.exe path..."));
    add_padded(column, section_label(QStringLiteral("YARA-X Executable (yr.exe):"), txt_yr_path), 5,
               5);
    auto* browse_yr = button(QStringLiteral("btn_browse_yr_path"), QStringLiteral("Browse"), 70);
    add_padded(column, field_row(txt_yr_path, browse_yr), 0, 12);

    // 5-7: rules.
    txt_yara = entry(QStringLiteral("txt_yara"), QStringLiteral("Select rule file or folder..."));
    add_padded(column, section_label(QStringLiteral("YARA Rule File (.yar) or Folder:"), txt_yara),
               5, 5);
    add_padded(column, field_row(txt_yara, nullptr), 0, 4);

    auto* yara_buttons = new QWidget;
    auto* yara_buttons_layout = row_layout(yara_buttons);
    // Both buttons write to the same rules field, so the later pick replaces the earlier one,
    // whether it was a file or a folder.
    auto* browse_folder =
        button(QStringLiteral("btn_browse_yara_folder"), QStringLiteral("Browse Folder"), 110);
    auto* browse_file =
        button(QStringLiteral("btn_browse_yara_file"), QStringLiteral("Browse File"), 110);
    yara_buttons_layout->addWidget(browse_folder);
    yara_buttons_layout->addSpacing(4);
    yara_buttons_layout->addWidget(browse_file);
    yara_buttons_layout->addStretch(1);
    add_padded(column, yara_buttons, 0, 12);

    // 8-9: targets.
    targets_listbox = new QListWidget;
    add_padded(column,
               section_label(QStringLiteral("Scan Target Folders / Drives:"), targets_listbox), 5,
               5);
    auto* target_box = new QFrame;
    target_box->setObjectName(QStringLiteral("target_box"));
    target_box->setStyleSheet(QStringLiteral("QFrame#target_box { background-color: #141414; }"));
    auto* target_column = new QVBoxLayout(target_box);
    target_column->setContentsMargins(0, 0, 0, 0);
    target_column->setSpacing(0);

    auto* list_frame = new QWidget;
    auto* list_layout = row_layout(list_frame);
    // Replaces the zero margins that row_layout set, leaving a dark 6 px rim of target_box around
    // the list.
    list_layout->setContentsMargins(6, 6, 6, 6);
    targets_listbox->setObjectName(QStringLiteral("targets_listbox"));
    // Allows several rows to be selected with Ctrl or Shift; _remove_target deletes the whole
    // selection at once.
    targets_listbox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    targets_listbox->setFrameShape(QFrame::NoFrame);
    targets_listbox->setFont(console_font(9));
    targets_listbox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    targets_listbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No visible border and no mark on the current row; a border in the list's own colour
    // turns to the focus colour while the list has the keyboard focus.
    targets_listbox->setStyleSheet(
        QStringLiteral(
            "QListWidget { background-color: #0a0a0a; color: #e0e0e0; border: 1px solid #0a0a0a;"
            " outline: none; }"
            "QListWidget:focus { border-color: %1; }"
            "QListWidget::item { padding: 0px; border: none; }"
            "QListWidget::item:selected { background-color: #1f6aa5; color: #ffffff; }")
            .arg(QLatin1String(FOCUS_MARK)));
    // Measured from the list's own font, so the setFont call above has to come first.
    const int row_height = QFontMetrics(targets_listbox->font()).lineSpacing();
    // Room for five rows plus the frame on both sides and 4 px to spare: with 15 px lines and a
    // frame width of 1 that is 75 + 2 + 4 = 81 px. Longer lists scroll.
    targets_listbox->setFixedHeight(5 * row_height + 2 * targets_listbox->frameWidth() + 4);
    // Targets also by drops, Ctrl+V and the Delete key.
    new TargetListInput(
        targets_listbox, [this](const QStringList& paths) { _add_targets(paths); },
        [this] { _remove_target(); });
    list_layout->addWidget(targets_listbox, 1);
    target_column->addWidget(list_frame);

    auto* target_buttons = new QWidget;
    auto* target_buttons_layout = row_layout(target_buttons);
    // No top margin, because the 6 px under the list already separate it from the buttons.
    target_buttons_layout->setContentsMargins(6, 0, 6, 6);
    auto* add_path = button(QStringLiteral("btn_add_target"), QStringLiteral("+ Add Path"), 95);
    auto* remove = button(QStringLiteral("btn_remove_target"), QStringLiteral("- Remove"), 75);
    auto* clear = button(QStringLiteral("btn_clear_targets"), QStringLiteral("Clear"), 60);
    target_buttons_layout->addWidget(add_path);
    target_buttons_layout->addSpacing(4 + 4);
    target_buttons_layout->addWidget(remove);
    target_buttons_layout->addSpacing(4 + 4);
    target_buttons_layout->addWidget(clear);
    target_buttons_layout->addStretch(1);
    target_column->addWidget(target_buttons);
    add_padded(column, target_box, 0, 12);

    // 10-11: report folder.
    txt_output = entry(QStringLiteral("txt_output"), QStringLiteral("Select report folder..."));
    add_padded(column, section_label(QStringLiteral("Report Output Folder:"), txt_output), 5, 5);
    auto* browse_out = button(QStringLiteral("btn_browse_output"), QStringLiteral("Browse"), 70);
    add_padded(column, field_row(txt_output, browse_out), 0, 20);
    options_panel = new OptionsPanel;
    add_padded(column, options_panel, 0, 12);
    // Takes up the spare height of a tall window, so the blocks above keep their exact padding
    // instead of spreading out.
    column->addStretch(1);

    // The scroll area takes ownership of the content. QScrollArea wants the layout in place before
    // this call, which is why the column is created first.
    left_frame->setWidget(content);

    // The window is the receiver in each connection, so Qt drops them by itself when the window is
    // destroyed.
    connect(browse_yr, &QPushButton::clicked, this, &QVRGui::_browse_yr_path);
    connect(browse_folder, &QPushButton::clicked, this, &QVRGui::_browse_yara_folder);
    connect(browse_file, &QPushButton::clicked, this, &QVRGui::_browse_yara_file);
    connect(add_path, &QPushButton::clicked, this, &QVRGui::_add_target);
    connect(remove, &QPushButton::clicked, this, &QVRGui::_remove_target);
    connect(clear, &QPushButton::clicked, this, &QVRGui::_clear_targets);
    connect(browse_out, &QPushButton::clicked, this, &QVRGui::_browse_output);
    return left_frame;
}

// Lays out three rows: the buttons, the tabs with console and results, and the status line. The
// signals of both views are connected at the end, after the views have been created.
QWidget* QVRGui::_build_right_panel() {
    right_frame = new QFrame;
    right_frame->setObjectName(QStringLiteral("right_frame"));
    right_frame->setStyleSheet(QStringLiteral("QFrame#right_frame { background-color: #141414; }"));
    auto* grid = new QGridLayout(right_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    // Row 0: control bar.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 5);
    bar->setSpacing(10);
    btn_start = button(QStringLiteral("btn_start"), QStringLiteral("\u25B6 Start Scan"), 110);
    btn_start->setFont(bold_font());
    btn_start->setStyleSheet(button_style(QStringLiteral("#28a745"), QStringLiteral("#218838")));
    btn_stop = button(QStringLiteral("btn_stop"), QStringLiteral("\u23F9 Stop"), 80);
    btn_stop->setFont(bold_font());
    btn_stop->setStyleSheet(button_style(QStringLiteral("#dc3545"), QStringLiteral("#c82333")));
    // Nothing runs when the window opens, so there is nothing to stop yet.
    btn_stop->setEnabled(false);
    btn_save = button(QStringLiteral("btn_save"), QStringLiteral("\U0001F4BE Save Output"), 110);
    btn_report =
        button(QStringLiteral("btn_report"), QStringLiteral("\U0001F4C2 Open Reports"), 120);
    // No hover colour of their own: the theme's hover applies.
    btn_rescan = button(QStringLiteral("btn_rescan"), QStringLiteral("\u21BB Re-scan Hits"), 120);
    btn_rescan->setToolTip(QStringLiteral(
        "Scan exactly the files of the last run's hits again, with the current rules"));
    // Without this a screen reader would take the button's text, arrow symbol included.
    btn_rescan->setAccessibleName(QStringLiteral("Re-scan Hits"));
    // Stays off at first, since this window has no last run whose hits could be scanned again.
    btn_rescan->setEnabled(false);
    for (QPushButton* b : {btn_save, btn_report, btn_rescan}) {
        b->setStyleSheet(button_style(QStringLiteral("#333333"), QStringLiteral("#144870")));
    }
    // The order of this list is the order of the buttons from left to right.
    for (QPushButton* b : {btn_start, btn_stop, btn_save, btn_report, btn_rescan})
        bar->addWidget(b);
    bar->addStretch(1);
    grid->addLayout(bar, 0, 0);

    // Row 1: the console.
    const QString logo = logo_path();
    // The console gets a path, or an empty string when there is no logo file. Unlike the badge,
    // only existence is tested here, not whether the image can be decoded.
    console = new WatermarkedTextbox(QFileInfo::exists(logo) ? logo : QString());
    console->setObjectName(QStringLiteral("console"));
    results = new ResultsView;
    // Captures the window and not the provider: dialogs_ is looked up at each call, so a provider
    // set later through set_dialogs also serves the export of results. The warn callback works the
    // same way.
    results->ask_save_path = [this](const QString& suggested) {
        return dialogs_->get_save_file_name(this, QStringLiteral("Export Results"), suggested);
    };
    results->warn = [this](const QString& title, const QString& text) {
        dialogs_->warning(this, title, text);
    };
    views = make_result_tabs(console, results);
    auto* console_cell = new QVBoxLayout;
    console_cell->setContentsMargins(10, 5, 10, 10);
    console_cell->addWidget(views);
    grid->addLayout(console_cell, 1, 0);

    // Row 2: status bar.
    auto* status = new QGridLayout;
    status->setContentsMargins(10, 0, 10, 10);
    status->setHorizontalSpacing(0);
    lbl_status = new QLabel(QStringLiteral("Ready"));
    lbl_status->setObjectName(QStringLiteral("lbl_status"));
    QFont status_font;
    status_font.setPointSize(12);
    lbl_status->setFont(status_font);
    lbl_status->setStyleSheet(QStringLiteral("color: gray;"));
    progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    progress->setFixedSize(300, 8);
    // A bar 8 px high has no room for a percentage.
    progress->setTextVisible(false);
    progress->setRange(0, 1);  // still; a range of 0..0 makes it move
    progress->setValue(0);
    progress->setStyleSheet(QStringLiteral(
        "QProgressBar { background-color: #4a4d50; border: none; border-radius: 4px; }"
        "QProgressBar::chunk { background-color: #cc0000; border-radius: 4px; }"));
    status->addWidget(lbl_status, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    lbl_elapsed = new QLabel;
    lbl_elapsed->setObjectName(QStringLiteral("lbl_elapsed"));
    lbl_elapsed->setStyleSheet(QStringLiteral("color: gray;"));
    lbl_elapsed->setAccessibleName(QStringLiteral("Elapsed time"));
    auto* progress_cell = new QHBoxLayout;
    progress_cell->setContentsMargins(10, 0, 0, 0);
    progress_cell->addSpacing(10);
    progress_cell->addWidget(lbl_elapsed, 0, Qt::AlignVCenter);
    progress_cell->addStretch(1);
    progress_cell->addWidget(progress, 0, Qt::AlignVCenter);
    status->addLayout(progress_cell, 0, 1);
    // The status text keeps its natural width and this column takes the rest, where a stretch
    // holds the elapsed time at the left and the bar at the right edge.
    status->setColumnStretch(1, 1);
    grid->addLayout(status, 2, 0);

    // All extra height goes to the console row; the button bar and status line keep theirs.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);

    connect(btn_start, &QPushButton::clicked, this, &QVRGui::start_scan);
    connect(btn_stop, &QPushButton::clicked, this, &QVRGui::stop_job);
    // A click during a running export does nothing: save_output returns at once while
    // saving_output() is true.
    connect(btn_save, &QPushButton::clicked, this, &QVRGui::save_output);
    connect(btn_report, &QPushButton::clicked, this, &QVRGui::open_output_folder);
    connect(btn_rescan, &QPushButton::clicked, this, &QVRGui::rescan_hits);
    // Carries the path as the console displays it. _reveal_match tries that text first and turns
    // visible "<U+XXXX>" forms back only if no such file exists. The results view shares the
    // handler.
    connect(console, &WatermarkedTextbox::match_activated, this, &QVRGui::_reveal_match);
    // Carries the size of the selection in bytes, which offer_save_output rounds up to whole MB:
    // 1,048,577 bytes are shown as 2 MB. If the user agrees, it goes on to save_output like the
    // button.
    connect(console, &WatermarkedTextbox::copy_refused, this, &QVRGui::offer_save_output);
    connect(results, &ResultsView::reveal_requested, this, &QVRGui::_reveal_match);
    return right_frame;
}

// Meant for a fresh window: setText replaces what a field holds, but addItems appends, so a second
// call would list the stored targets again.
void QVRGui::_load_config_into_ui() {
    const ScanConfig cfg = settings_.load();
    // In the platform's form, as the pickers give them (a file written by hand may hold '/').
    txt_yr_path->setText(QDir::toNativeSeparators(qstr(cfg.yr_path)));
    txt_yara->setText(QDir::toNativeSeparators(qstr(cfg.yara_path)));
    txt_output->setText(QDir::toNativeSeparators(qstr(cfg.output_dir)));
    options_panel->set_options(cfg.options);
    // As stored: a folder listed twice in the file shows twice. One insertion for all.
    QStringList targets;
    targets.reserve(static_cast<qsizetype>(cfg.targets.size()));
    for (const std::string& target : cfg.targets) targets << QDir::toNativeSeparators(qstr(target));
    targets_listbox->addItems(targets);
}

// Takes what the widgets show now, unsaved edits included, and checks nothing: an empty field
// gives an empty string. Paths leave as UTF-8 and keep the platform's separators.
ScanConfig QVRGui::_collect_config() const {
    ScanConfig cfg;
    cfg.yr_path = txt_yr_path->text().trimmed().toStdString();
    cfg.yara_path = txt_yara->text().trimmed().toStdString();
    for (int i = 0; i < targets_listbox->count(); ++i) {
        // Targets keep the order of the list and are not trimmed as the typed fields are, since a
        // space can be part of a folder's name.
        cfg.targets.push_back(targets_listbox->item(i)->text().toStdString());
    }
    cfg.output_dir = txt_output->text().trimmed().toStdString();
    cfg.options = options_panel->options();
    return cfg;
}

// Touches a widget, so like every Qt widget call it belongs on the GUI thread.
void QVRGui::write_console(const QString& text, MessageTag tag) {
    console->write_console(text, tag);
}
void QVRGui::clear_console() {
    // A Save Output still writing holds what it reads (a snapshot of the store), and completes.
    console->clear_console();
    results->clear();  // a finished run's hits stay until the next Start
}
// Needs the console, so it can run only after _build_right_panel.
void QVRGui::print_banner() {
    console->print_banner();
}

}  // namespace qvr
