/*
 * Shows one hit's evidence as labelled rows above a read-only box of matched patterns. The
 * heading, the form and the pattern box are built once, while the form's rows are thrown away and
 * rebuilt on each change of hit. Evidence may come in parts, the rule's and the file's separately,
 * so a hit can be shown again as more of it arrives. Displayed names and metadata go through the
 * visible form, but copied digests and opened links use the text as it was given.
 */
#include "ui/results/hit_details.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "scan/report.h"
#include "scan/visible_text.h"
#include "ui/results/hit_query.h"
#include "ui/results/match_data.h"

namespace qvr {
namespace {

// Passes the length along, because a string_view need not end in a null byte.
QString text_of(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// For display only: what is copied or opened is taken from text_of() instead, so it keeps its own
// characters.
QString shown(std::string_view s) {
    return text_of(visible_text(s));
}

// Compares the whole key with ASCII case folded: "Reference" and "URL" count, "reference2" does
// not.
bool is_link_key(const std::string& key) {
    std::string k = key;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return k == "reference" || k == "url";
}

}  // namespace

// Surrounding blanks are dropped before the strict parse, so a padded address still passes. The
// host test turns away text that has the right scheme but names no server.
bool openable_url(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// A match at offset 26 gives its identifier followed by " at 0x1a (26): " and the data, then an
// xor key line if there is one, then the indented hex lines.
std::string patterns_text(const RuleHit& rule) {
    std::string out;
    for (const PatternMatch& m : rule.strings) {
        // The longest 64-bit offset needs 16 hex and 20 decimal digits; with the fixed characters
        // and the ending null that is 46 bytes, so 64 never cuts it.
        char offset[64];
        std::snprintf(offset, sizeof offset, " at 0x%llx (%llu)",
                      static_cast<unsigned long long>(m.offset),
                      static_cast<unsigned long long>(m.offset));
        out += m.identifier + offset + ": " + m.data + "\n";
        if (m.xor_key) out += "  xor key " + std::to_string(*m.xor_key) + "\n";
        // The hex view needs the matched bytes themselves, so the escapes are undone first;
        // otherwise it would show the characters of the escapes.
        const std::string bytes = unescape_match_data(m.data);
        const std::string hex = hex_view(bytes);
        std::size_t at = 0;
        // Indents line by line, taking each newline along. This relies on hex_view() ending every
        // line with one, the last included: `end` would otherwise be npos, and `end + 1` would
        // wrap to 0.
        while (at < hex.size()) {
            const std::size_t end = hex.find('\n', at);
            out += "  " + hex.substr(at, end - at + 1);
            at = end + 1;
        }
    }
    if (rule.strings_not_shown > 0)
        out += "... and " + group_digits(rule.strings_not_shown) + " more matches not kept\n";
    return out;
}

HitDetails::HitDetails(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hit_details"));
    setAccessibleName(QStringLiteral("Hit details"));
    // Rows call these members at the time of the click, so a replacement set later also takes
    // effect for rows already shown.
    copy_text = [](const QString& text) { QApplication::clipboard()->setText(text); };
    open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    // Never squeezed below its rows' height: the scroll area around it scrolls instead.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    heading_ = new QLabel;
    heading_->setObjectName(QStringLiteral("details_heading"));
    heading_->setTextFormat(Qt::PlainText);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    column->addWidget(heading_);
    form_ = new QFormLayout;
    form_->setLabelAlignment(Qt::AlignLeft);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->setVerticalSpacing(3);
    column->addLayout(form_);
    patterns_title_ = new QLabel(QStringLiteral("Matched patterns:"));
    patterns_ = new QPlainTextEdit;
    patterns_->setObjectName(QStringLiteral("details_patterns"));
    patterns_->setReadOnly(true);
    // Unwrapped lines in a fixed-width font keep the columns of the hex view aligned.
    patterns_->setLineWrapMode(QPlainTextEdit::NoWrap);
    patterns_->setAccessibleName(QStringLiteral("Matched patterns"));
    patterns_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    patterns_->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background-color: #0a0a0a; color: #e0e0e0; border: 1px solid #333333; }"
        "QPlainTextEdit:focus { border-color: #dce4ee; }"));
    patterns_title_->setBuddy(patterns_);
    column->addSpacing(4);
    column->addWidget(patterns_title_);
    column->addWidget(patterns_);
    // Takes up spare height, so the rows stay together at the top.
    column->addStretch(1);
    show_none();
}

QLabel* HitDetails::value_label(const QString& object_name, bool wrap) {
    auto* value = new QLabel;
    value->setObjectName(object_name);
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(wrap);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Has to follow the interaction flags, because setting those makes QLabel choose a focus
    // policy of its own, which would leave the value out of the Tab order.
    value->setFocusPolicy(Qt::StrongFocus);
    return value;
}

// The label is created without a parent; adding it to the form hands it to the panel, and
// clear_rows() later deletes it with its row.
void HitDetails::add_row(const QString& label, const QString& value, const QString& object_name,
                         bool wrap) {
    QLabel* v = value_label(object_name, wrap);
    v->setText(value);
    v->setAccessibleName(label);
    form_->addRow(label + QLatin1Char(':'), v);
}

// Puts the value and its button in one container widget, since a form row has a single field. Both
// belong to that container and go with it.
void HitDetails::add_copy_row(const QString& label, const QString& value,
                              const QString& object_name) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* v = value_label(object_name, false);
    v->setText(value);
    v->setAccessibleName(label);
    v->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* copy = new QPushButton(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("copy_") + object_name);
    copy->setAccessibleName(QStringLiteral("Copy ") + label);
    copy->setToolTip(QStringLiteral("Copy the ") + label);
    // An empty value, as for a digest not known yet, leaves nothing to copy.
    copy->setEnabled(!value.isEmpty());
    // The text is captured by copy, so the click doesn't depend on the evidence, which may be gone
    // by then.
    connect(copy, &QPushButton::clicked, this, [this, value] { copy_text(value); });
    layout->addWidget(v);
    layout->addWidget(copy);
    layout->addStretch(1);
    form_->addRow(label + QLatin1Char(':'), row);
}

// removeRow() also deletes the row's widgets, and with them their click connections; takeRow()
// would leave the widgets alive.
void HitDetails::clear_rows() {
    while (form_->rowCount() > 0) form_->removeRow(0);
}

// A count of 1 reads as no selection here, since a single hit is shown by show_hit().
void HitDetails::show_none(int count) {
    clear_rows();
    heading_->setText(count > 1 ? QStringLiteral("%1 hits selected").arg(count)
                                : QStringLiteral("No hit selected"));
    patterns_title_->hide();
    patterns_->hide();
    patterns_->clear();
}

// Rebuilds everything from its arguments and keeps no pointer to them, so both need to live only
// during the call. Call it again when more evidence arrives.
void HitDetails::show_hit(const HitView& hit, const HitEvidence* evidence) {
    clear_rows();
    heading_->setText(text_of(hit.rule));
    const RuleHit* rule = evidence && evidence->rule ? &*evidence->rule : nullptr;
    const FileEvidence* file = evidence && evidence->file ? &*evidence->file : nullptr;
    // The scanner's text output says nothing of a rule but its name; a file is read after
    // its target.
    const QString not_given = QStringLiteral("(not given by the scanner)");
    const QString pending = QStringLiteral("(not read yet)");

    // An empty value means the rule's account came without a namespace; the placeholder means no
    // account came at all.
    add_row(QStringLiteral("Namespace"),
            rule ? (rule->rule_namespace ? text_of(*rule->rule_namespace) : QString()) : not_given,
            QStringLiteral("details_namespace"));
    add_row(QStringLiteral("Tags"),
            rule ? shown(hit_cell(HitColumn::tags, hit, evidence)) : not_given,
            QStringLiteral("details_tags"));
    add_row(QStringLiteral("File"), shown(hit.file), QStringLiteral("details_file"));
    add_row(QStringLiteral("Target"), shown(hit.target), QStringLiteral("details_target"));
    const FileFacts* facts = file && file->facts ? &*file->facts : nullptr;
    // File evidence without facts means the reading failed, and this extra row gives the reason.
    if (file && !facts) {
        add_row(QStringLiteral("File read"), text_of(file->error), QStringLiteral("details_error"));
    }
    add_row(QStringLiteral("Size"),
            facts ? text_of(group_digits(facts->size)) + QStringLiteral(" bytes") : pending,
            QStringLiteral("details_size"));
    add_row(QStringLiteral("Modified"), facts ? text_of(facts->modified) : pending,
            QStringLiteral("details_modified"));
    add_copy_row(QStringLiteral("MD5"), facts ? text_of(facts->md5) : QString(),
                 QStringLiteral("details_md5"));
    add_copy_row(QStringLiteral("SHA-1"), facts ? text_of(facts->sha1) : QString(),
                 QStringLiteral("details_sha1"));
    add_copy_row(QStringLiteral("SHA-256"), facts ? text_of(facts->sha256) : QString(),
                 QStringLiteral("details_sha256"));

    if (rule) {
        int n = 0;
        for (const MetaEntry& entry : rule->meta) {
            const QString key = shown(entry.key);
            const QString value = shown(meta_text(entry.value));
            // Numbered by position, so names stay distinct when a rule repeats a key: the first
            // row is details_meta_0 and its button, if any, open_details_meta_0.
            const QString name = QStringLiteral("details_meta_%1").arg(n++);
            // A number or boolean under a link key gets an ordinary row. The type test also
            // ensures that the std::get below finds a string and can't throw.
            if (!is_link_key(entry.key) || !std::holds_alternative<std::string>(entry.value)) {
                add_row(key, value, name, true);
                continue;
            }
            // The address is shown as text; only its own button opens it, and only an
            // http(s) one: a file:, javascript: or UNC address is never handed on.
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            QLabel* v = value_label(name, false);
            v->setText(value);
            v->setAccessibleName(key);
            auto* open = new QPushButton(QStringLiteral("Open"));
            open->setObjectName(QStringLiteral("open_") + name);
            open->setAccessibleName(QStringLiteral("Open ") + key +
                                    QStringLiteral(" in a browser"));
            // Taken from the metadata rather than from the label, whose text has been through
            // visible_text().
            const QString url = text_of(std::get<std::string>(entry.value));
            open->setEnabled(openable_url(url));
            open->setToolTip(open->isEnabled()
                                 ? QStringLiteral("Open in a browser")
                                 : QStringLiteral("Only http and https addresses open"));
            // Parses the captured text just as openable_url() did, trimmed and strict, so the
            // address opened is the one that was checked.
            connect(open, &QPushButton::clicked, this,
                    [this, url] { open_url(QUrl(url.trimmed(), QUrl::StrictMode)); });
            layout->addWidget(v);
            layout->addWidget(open);
            layout->addStretch(1);
            form_->addRow(key + QLatin1Char(':'), row);
        }
    }
    // A rule whose matches were all dropped still shows the box, for the line that counts them.
    const bool has_patterns = rule && (!rule->strings.empty() || rule->strings_not_shown > 0);
    patterns_title_->setVisible(has_patterns);
    patterns_->setVisible(has_patterns);
    patterns_->setPlainText(has_patterns ? text_of(patterns_text(*rule)) : QString());
    // Tall enough for a few patterns; more scroll within it.
    const int lines = std::min(patterns_->document()->blockCount(), 14);
    // With a line spacing of 16 pixels, 5 lines give 92 and 40 lines are held at 14, giving 236.
    // At least two lines are allowed for, and the 12 extra pixels leave room around the text.
    patterns_->setFixedHeight(patterns_->fontMetrics().lineSpacing() * std::max(lines, 2) + 12);
}

}  // namespace qvr
