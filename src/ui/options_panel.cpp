/*
 * Builds the folding form of scan options and converts between its fields and a ScanOptions value
 * in both directions. set_options fills the fields and options reads them back, so the widgets
 * hold the state, apart from the exact loaded byte size kept beside the rounded size field. A
 * value of 0 in a number field stands for an option that is not set. The toggle's count comes from
 * running options again, and input_problem reads the variable lines in the same way to report the
 * first that options would drop.
 */
#include "ui/options_panel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "scan/exclusion_glob.h"
#include "ui/qt_text.h"

namespace qvr {

namespace {

// The size field's " MB" counts these units of 1048576 bytes.
constexpr std::uint64_t kMiB = 1024 * 1024;

// The range starts at 0 because a spin box shows its special text in place of the number at its
// minimum: 0 reads as `off`, without the suffix, and options takes it as not set.
QSpinBox* spin(const QString& name, int max, const QString& off, const QString& suffix) {
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(0, max);
    box->setSpecialValueText(off);
    box->setSuffix(suffix);
    return box;
}

QCheckBox* check(const QString& name, const QString& text) {
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    return box;
}

QLabel* note(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: gray;"));
    return label;
}

QPlainTextEdit* lines_field(const QString& name, const QString& placeholder) {
    auto* field = new QPlainTextEdit;
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    // Tab moves to the next control instead of typing a tab character, so the keyboard can leave
    // the field.
    field->setTabChangesFocus(true);
    field->setFixedHeight(64);
    return field;
}

std::string text_of(const QPlainTextEdit* field) {
    return field->toPlainText().toStdString();
}

// The non-blank lines of the variables field, each "NAME=VALUE".
std::vector<std::string> define_lines(const QPlainTextEdit* field) {
    // Split by the same helper as the exclusions. Both options and input_problem go through here,
    // so they judge the same lines.
    return exclusion_lines(text_of(field));
}

}  // namespace

// Widgets are made without a parent and get one from the layout they are added to: the fields
// belong to body_, and body_ and the toggle to this panel, so nothing is deleted by hand. Fields
// must exist before set_expanded at the end, since its count reads them all.
OptionsPanel::OptionsPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("options_panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    toggle_ = new QToolButton;
    toggle_->setObjectName(QStringLiteral("btn_options"));
    toggle_->setCheckable(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setAutoRaise(true);
    toggle_->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; border: none; }"));
    column->addWidget(toggle_);

    body_ = new QWidget;
    auto* form = new QFormLayout(body_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);

    txt_exclusions_ =
        lines_field(QStringLiteral("txt_exclusions"),
                    QStringLiteral("Leave out, one glob a line: **/dist-packages/**, *.iso"));
    form->addRow(QStringLiteral("Exclusions:"), txt_exclusions_);
    spin_skip_larger_ = spin(QStringLiteral("spin_skip_larger"), 1024 * 1024, QStringLiteral("off"),
                             QStringLiteral(" MB"));
    form->addRow(QStringLiteral("Skip files over:"), spin_skip_larger_);
    spin_timeout_ = spin(QStringLiteral("spin_timeout"), 366 * 24 * 3600, QStringLiteral("off"),
                         QStringLiteral(" s"));
    spin_timeout_->setToolTip(QStringLiteral(
        "The time each target's scan may take; a target whose budget runs out is cut short "
        "and the run is INCOMPLETE."));
    form->addRow(QStringLiteral("Time per target:"), spin_timeout_);
    spin_threads_ = spin(QStringLiteral("spin_threads"), 255, QStringLiteral("yr's choice"), {});
    form->addRow(QStringLiteral("Threads:"), spin_threads_);
    spin_cpu_limit_ =
        spin(QStringLiteral("spin_cpu_limit"), 99, QStringLiteral("off"), QStringLiteral(" %"));
    spin_cpu_limit_->setToolTip(
        QStringLiteral("Needs yr %1 or later.").arg(qstr(version_text(CPU_LIMIT_VERSION))));
    form->addRow(QStringLiteral("CPU share:"), spin_cpu_limit_);
    form->addRow(
        note(QStringLiteral("A CPU share needs yr %1 or later; Start says so for an older one.")
                 .arg(qstr(version_text(CPU_LIMIT_VERSION)))));

    chk_path_as_namespace_ = check(QStringLiteral("chk_path_as_namespace"),
                                   QStringLiteral("Namespaces from rule file paths"));
    form->addRow(chk_path_as_namespace_);
    txt_defines_ =
        lines_field(QStringLiteral("txt_defines"),
                    QStringLiteral("NAME=VALUE a line: filename=\"a.exe\", size=10, on=true"));
    form->addRow(QStringLiteral("Variables:"), txt_defines_);
    form->addRow(note(QStringLiteral(
        "Each is set once for the whole run: a filename variable can't hold each file's name.")));
    chk_ignore_invalid_rules_ = check(QStringLiteral("chk_ignore_invalid_rules"),
                                      QStringLiteral("Skip rules that don't compile (yr 1.20.0)"));
    form->addRow(chk_ignore_invalid_rules_);
    txt_disabled_warnings_ = new QLineEdit;
    txt_disabled_warnings_->setObjectName(QStringLiteral("txt_disabled_warnings"));
    txt_disabled_warnings_->setPlaceholderText(QStringLiteral("codes, or all"));
    form->addRow(QStringLiteral("Silence warnings:"), txt_disabled_warnings_);
    chk_relaxed_re_syntax_ = check(QStringLiteral("chk_relaxed_re_syntax"),
                                   QStringLiteral("Relaxed regular expressions"));
    form->addRow(chk_relaxed_re_syntax_);
    column->addWidget(body_);

    // Screen readers: each control named by what its label says.
    toggle_->setAccessibleName(QStringLiteral("Options"));
    const std::pair<QWidget*, const char*> names[] = {
        {txt_exclusions_, "Exclusions"},
        {spin_skip_larger_, "Skip files over, MB"},
        {spin_timeout_, "Time per target, seconds"},
        {spin_threads_, "Threads"},
        {spin_cpu_limit_, "CPU share, percent"},
        {chk_path_as_namespace_, "Namespaces from rule file paths"},
        {txt_defines_, "Variables"},
        {chk_ignore_invalid_rules_, "Skip rules that don't compile"},
        {txt_disabled_warnings_, "Silence warnings"},
        {chk_relaxed_re_syntax_, "Relaxed regular expressions"},
    };
    for (const auto& [widget, name] : names) {
        widget->setAccessibleName(QString::fromUtf8(name));
        // A spin box's own line edit takes the focus: it carries the name too.
        for (QLineEdit* inner : widget->findChildren<QLineEdit*>())
            inner->setAccessibleName(QString::fromUtf8(name));
    }

    // A click on the toggle arrives here; set_expanded does the same work for calls from code.
    connect(toggle_, &QToolButton::toggled, this, [this](bool on) {
        body_->setVisible(on);
        update_toggle();
    });
    // Start folded. This also gives the toggle its first text and arrow.
    set_expanded(false);
}

bool OptionsPanel::expanded() const {
    return toggle_->isChecked();
}

void OptionsPanel::set_expanded(bool on) {
    toggle_->setChecked(on);
    // Not left to the toggled signal, which is silent when the state does not change: the
    // constructor's set_expanded(false) meets an unchecked toggle and would leave the body
    // showing.
    body_->setVisible(on);
    update_toggle();
}

// The count is the number of entries options_in_words gives for the fields as they stand now. A
// variable line that can't be parsed is not among them, because options leaves it out.
void OptionsPanel::update_toggle() {
    const std::size_t set = options_in_words(options()).size();
    toggle_->setArrowType(expanded() ? Qt::DownArrow : Qt::RightArrow);
    toggle_->setText(set == 0 ? QStringLiteral("Options")
                              : QStringLiteral("Options (%1 set)").arg(set));
}

// Replaces what every field holds; an option that is not set clears its field or puts it at 0. The
// toggle is updated last, as its count is read back from the fields.
void OptionsPanel::set_options(const ScanOptions& o) {
    QString exclusions;
    for (const std::string& pattern : o.exclusions) exclusions += qstr(pattern) + QLatin1Char('\n');
    txt_exclusions_->setPlainText(exclusions);
    // Kept before the size is rounded for display, and before update_toggle, whose call of options
    // already compares against it.
    loaded_skip_bytes_ = o.skip_larger;
    // Rounded up, so that a small limit does not turn into 0, which means off: 1 byte shows as 1,
    // and 1500000 bytes show as 2. The cap is applied in 64 bits, before the cast to int.
    spin_skip_larger_->setValue(
        o.skip_larger ? static_cast<int>(std::min<std::uint64_t>((*o.skip_larger + kMiB - 1) / kMiB,
                                                                 spin_skip_larger_->maximum()))
                      : 0);
    // Capped at the field's maximum of 31622400 seconds while still 64 bits wide; casting first
    // could wrap a large value.
    spin_timeout_->setValue(o.timeout_seconds ? static_cast<int>(std::min<std::uint64_t>(
                                                    *o.timeout_seconds, spin_timeout_->maximum()))
                                              : 0);
    spin_threads_->setValue(o.threads ? static_cast<int>(std::min(*o.threads, 255u)) : 0);
    spin_cpu_limit_->setValue(o.cpu_limit ? static_cast<int>(std::min(*o.cpu_limit, 99u)) : 0);
    chk_path_as_namespace_->setChecked(o.path_as_namespace);
    // Each variable goes on a line of its own as NAME=VALUE, the shape that options passes to
    // parse_define.
    QString defines;
    for (const ExternalVariable& v : o.defines)
        defines += qstr(v.name + "=" + define_json_value(v)) + QLatin1Char('\n');
    txt_defines_->setPlainText(defines);
    chk_ignore_invalid_rules_->setChecked(o.ignore_invalid_rules);
    // Joined with commas and no blanks, such as `a,b`; options splits at the commas again.
    QString warnings;
    for (const std::string& code : o.disabled_warnings)
        warnings += (warnings.isEmpty() ? QString() : QStringLiteral(",")) + qstr(code);
    txt_disabled_warnings_->setText(warnings);
    chk_relaxed_re_syntax_->setChecked(o.relaxed_re_syntax);
    update_toggle();
}

// Reads the fields afresh on each call and changes nothing. Options whose number field is at 0
// stay unset in the result.
ScanOptions OptionsPanel::options() const {
    ScanOptions o;
    o.exclusions = exclusion_lines(text_of(txt_exclusions_));
    if (const int mb = spin_skip_larger_->value(); mb > 0) {
        // The loaded size rounded as set_options rounds it, to tell whether the field still shows
        // it.
        const std::uint64_t shown_loaded =
            loaded_skip_bytes_ ? (*loaded_skip_bytes_ + kMiB - 1) / kMiB : 0;
        // With 1500000 bytes loaded the field shows 2, and 2 gives back exactly 1500000, so
        // loading and saving does not alter the setting. Changing the field to 3 gives 3 * 1048576
        // = 3145728. Without a loaded size the field's number is simply multiplied.
        o.skip_larger = loaded_skip_bytes_ && shown_loaded == static_cast<std::uint64_t>(mb)
                            ? *loaded_skip_bytes_
                            : static_cast<std::uint64_t>(mb) * kMiB;
    }
    if (const int s = spin_timeout_->value(); s > 0)
        o.timeout_seconds = static_cast<std::uint64_t>(s);
    if (const int n = spin_threads_->value(); n > 0) o.threads = static_cast<unsigned>(n);
    if (const int p = spin_cpu_limit_->value(); p > 0) o.cpu_limit = static_cast<unsigned>(p);
    o.path_as_namespace = chk_path_as_namespace_->isChecked();
    // The error text is dropped here; input_problem is the one that reports it.
    for (const std::string& line : define_lines(txt_defines_)) {
        std::string error;
        if (std::optional<ExternalVariable> v = parse_define(line, error)) o.defines.push_back(*v);
    }
    o.ignore_invalid_rules = chk_ignore_invalid_rules_->isChecked();
    const std::string warnings = txt_disabled_warnings_->text().trimmed().toStdString();
    std::size_t at = 0;
    // The check for empty text matters: without it an empty field would yield one empty code. For
    // `a, b` the first pass takes `a` and moves to 2, the second finds no comma, takes the rest up
    // to 4 and moves to 5, past the end.
    while (!warnings.empty() && at <= warnings.size()) {
        std::size_t end = warnings.find(',', at);
        if (end == std::string::npos) end = warnings.size();
        std::string code = warnings.substr(at, end - at);
        // Blanks around a code are cut. For a piece of blanks only, npos erases everything, and
        // npos + 1 wraps to 0, which is a valid position in the now empty string.
        code.erase(0, code.find_first_not_of(' '));
        code.erase(code.find_last_not_of(' ') + 1);
        o.disabled_warnings.push_back(code);
        at = end + 1;
    }
    o.relaxed_re_syntax = chk_relaxed_re_syntax_->isChecked();
    return o;
}

// Stops at the first line parse_define refuses and numbers it from 1; the other fields are not
// checked, as their widgets or options take whatever they hold.
std::optional<std::string> OptionsPanel::input_problem() const {
    const std::vector<std::string> lines = define_lines(txt_defines_);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string error;
        if (!parse_define(lines[i], error))
            return "Variables, line " + std::to_string(i + 1) + ": " + error;
    }
    return std::nullopt;
}

}  // namespace qvr
