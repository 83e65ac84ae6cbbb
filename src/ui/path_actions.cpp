// The path pickers, the target list buttons, Save Output, Open Reports, and the folder of a
// match shown on request.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "base/utf8.h"
#include "platform/desktop_folder.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "scan/report.h"
#include "scan/visible_text.h"
#include "ui/qt_text.h"
#include "ui/qvr_gui.h"

namespace qvr {

namespace {

// Whether `bytes`, one UTF-8 character, is white space as QString::trimmed takes it.
bool is_space(std::string_view bytes) {
    const QList<uint> code = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUcs4();
    return code.size() == 1 && QChar::isSpace(char32_t(code.front()));
}

std::string_view trimmed_front(std::string_view text) {
    while (const std::size_t n = first_char_length(text)) {
        if (!is_space(text.substr(0, n))) break;
        text.remove_prefix(n);
    }
    return text;
}

std::string_view trimmed_back(std::string_view text) {
    while (const std::size_t n = last_char_length(text)) {
        if (!is_space(text.substr(text.size() - n))) break;
        text.remove_suffix(n);
    }
    return text;
}

constexpr std::size_t kTrimWindow = 64 * 1024;

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The part of the console's text that QString::trimmed would leave, found in UTF-8 by
// reading only its ends: a flood's text is saved without being converted to UTF-16 and back,
// nor held in memory. Empty when the text is only white space (or could not be read).
std::pair<std::uint64_t, std::uint64_t> trimmed_range(const ByteLog::Snapshot& text) {
    std::string window;
    std::uint64_t begin = 0;
    while (begin < text.size()) {
        window.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(kTrimWindow, text.size() - begin)));
        if (!text.read(begin, window.data(), window.size())) return {0, 0};
        const std::string_view rest = trimmed_front(window);
        begin += window.size() - rest.size();
        // Stopped at a character the window cut: read on from that character.
        const bool cut = !rest.empty() && rest.size() < 4 && begin + rest.size() < text.size() &&
                         first_char_length(rest) == 0;
        if (!rest.empty() && !cut) break;
    }
    std::uint64_t end = text.size();
    while (end > begin) {
        std::uint64_t from = end - std::min<std::uint64_t>(kTrimWindow, end - begin);
        window.resize(static_cast<std::size_t>(end - from));
        if (!text.read(from, window.data(), window.size())) return {0, 0};
        // Start at a character's first byte; the bytes skipped end the next window.
        std::size_t skip = 0;
        while (from > begin && skip < window.size() && is_continuation(window[skip])) ++skip;
        const std::string_view rest = trimmed_back(std::string_view(window).substr(skip));
        end = from + skip + rest.size();
        if (!rest.empty() || skip == 0 || skip == window.size()) break;
    }
    return {begin, end};
}

}  // namespace

void QVRGui::save_output() {
    if (saving_output()) return;  // one at a time; its progress is on the screen
    {
        const auto [begin, end] = trimmed_range(console->text_snapshot());
        if (begin == end) return;
    }

    // Named as what it is, not as a report; where the last one went, else beside the reports.
    const QString suggested = QStringLiteral("qvr_console_output_") +
                              qstr(file_timestamp(std::chrono::system_clock::now())) +
                              QStringLiteral(".txt");
    QString folder = last_save_folder_;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = txt_output->text().trimmed();
    const bool in_folder = !folder.isEmpty() && QFileInfo(folder).isDir();
    QString path = dialogs_->get_save_file_name(
        this, QString(),
        in_folder ? QDir::toNativeSeparators(QDir(folder).filePath(suggested)) : suggested);
    if (path.isEmpty()) return;
    path = QDir::toNativeSeparators(path);
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".txt");
    last_save_folder_ = QDir::toNativeSeparators(QFileInfo(path).absolutePath());

    // The text as it stands now (a scan may have added to it while the dialog was open),
    // read from the console's store on a thread of its own; a console cleared meanwhile
    // still hands its text over.
    const ByteLog::Snapshot text = console->text_snapshot();
    const auto [begin, end] = trimmed_range(text);
    output_export_ = std::make_unique<OutputExport>(
        this, path,
        OutputExport::Source{begin, end,
                             [text](std::uint64_t offset, char* out, std::size_t size) {
                                 return text.read(offset, out, size);
                             }},
        [this](const OutputExport::Outcome& outcome) { finish_save_output(outcome); });
}

bool QVRGui::saving_output() const {
    return output_export_ && output_export_->running();
}

void QVRGui::finish_save_output(const OutputExport::Outcome& outcome) {
    if (outcome.cancelled) return;  // the user's own choice: nothing was left behind
    if (outcome.error) {
        // Said plainly: without it the user would take the text for saved.
        dialogs_->warning(this, QStringLiteral("Error"),
                          QStringLiteral("The output could not be saved to:\n") + outcome.path +
                              QStringLiteral("\n") + qstr(outcome.error.message()));
        return;
    }
    // The console's text, not a scan report: said so, with how much of it.
    dialogs_->information(
        this, QStringLiteral("Saved"),
        QStringLiteral("The console output (%1 %2) was saved to:\n%3")
            .arg(outcome.lines)
            .arg(outcome.lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
            .arg(outcome.path));
}

void QVRGui::offer_save_output(quint64 selected_bytes) {
    const quint64 mib = (selected_bytes + (1u << 20) - 1) >> 20;
    const QString text =
        QStringLiteral(
            "The selection holds more than %1 MB of text (%2 MB), too much for the "
            "clipboard.\n\nSave the whole output to a file instead?")
            .arg(WatermarkedTextbox::CLIPBOARD_LIMIT_BYTES >> 20)
            .arg(mib);
    if (dialogs_->question(this, QStringLiteral("Copy"), text, QStringLiteral("Save Output")))
        save_output();
}

void QVRGui::open_output_folder() {
    // Only a folder is ever handed to the opener: opening a file would open or run it.
    QString folder = txt_output->text().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        try {
            folder = qstr(desktop_dir());  // where the default report folder is
        } catch (const std::exception&) {
            return;
        }
    }
    // Without a file manager (no xdg-open, no desktop) the user still learns where to go.
    if (!folder_opener_(folder)) {
        dialogs_->warning(this, QStringLiteral("Open Reports"),
                          QStringLiteral("No file manager could open the folder. It is here:\n") +
                              QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
    }
}

// A cancelled dialog returns an empty text and changes nothing. The toolkit's dialogs answer
// with '/' on Windows as well: shown and kept as Windows writes paths.
void QVRGui::pick_file_into(QLineEdit* field, const QString& title, const QString& filter) {
    const QString path = dialogs_->get_open_file_name(this, title, QString(), filter);
    if (!path.isEmpty()) field->setText(QDir::toNativeSeparators(path));
}

void QVRGui::pick_folder_into(QLineEdit* field, const QString& title) {
    const QString path = dialogs_->get_existing_directory(this, title, QString());
    if (!path.isEmpty()) field->setText(QDir::toNativeSeparators(path));
}

void QVRGui::_browse_yr_path() {
    pick_file_into(txt_yr_path, QStringLiteral("Select yr.exe"),
                   // "*" and not "*.*": a Linux or macOS `yr` has no dot in its name.
                   QStringLiteral("YARA-X Executable (*.exe);;All files (*)"));
}

void QVRGui::_browse_yara_folder() {
    pick_folder_into(txt_yara, QStringLiteral("Select Rules Folder"));
}

void QVRGui::_browse_yara_file() {
    pick_file_into(txt_yara, QStringLiteral("Select YARA Rule File"),
                   QStringLiteral("YARA rule (*.yar *.yara);;All files (*.*)"));
}

void QVRGui::_browse_output() {
    pick_folder_into(txt_output, QStringLiteral("Select Report Folder"));
}

void QVRGui::_add_target() {
    const QString path = dialogs_->get_existing_directory(
        this, QStringLiteral("Select Target Folder or Drive"), QString());
    if (!path.isEmpty()) _add_targets({path});
}

void QVRGui::_add_targets(const QStringList& paths) {
    // One pass over the list and one hash look-up per path: 100,000 pasted lines stay quick.
    // A folder listed already, in any spelling of it, would be scanned and counted twice.
    const auto key = [](const QString& path) { return folder_key(path.toStdString()); };
    std::unordered_set<std::string> listed;
    listed.reserve(static_cast<std::size_t>(targets_listbox->count() + paths.size()));
    for (int i = 0; i < targets_listbox->count(); ++i)
        listed.insert(key(targets_listbox->item(i)->text()));
    QStringList fresh;
    for (const QString& given : paths) {
        const QString path = QDir::toNativeSeparators(given);
        if (!listed.insert(key(path)).second) continue;
        fresh << path;
    }
    if (!fresh.isEmpty()) targets_listbox->addItems(fresh);
}

void QVRGui::_remove_target() {
    std::vector<int> rows;
    for (const QListWidgetItem* item : targets_listbox->selectedItems()) {
        rows.push_back(targets_listbox->row(item));
    }
    // Highest first, so each deletion leaves the lower indices valid.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) delete targets_listbox->takeItem(row);
}

void QVRGui::_clear_targets() {
    targets_listbox->clear();
}

// A match the console asked to reveal (Ctrl+double-click, or Open Folder in its menu) shows
// the folder that holds the matched file.
void QVRGui::_reveal_match(const QString& shown) {
    // The console writes characters that deceive the eye as "<U+XXXX>": the file itself
    // has them.
    QString file = shown;
    if (!QFileInfo::exists(QDir::fromNativeSeparators(file)))
        file = QString::fromStdString(from_visible_text(shown.toStdString()));
    const QFileInfo info(QDir::fromNativeSeparators(file));
    if (!info.exists()) {
        dialogs_->warning(this, QStringLiteral("Reveal"),
                          QStringLiteral("The matched file is no longer there:\n%1").arg(shown));
        return;
    }
    // Only the folder is handed to the opener, never the file: opening it would run it.
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    // Without a file manager the user still learns where to go, as with Open Reports.
    if (!folder_opener_(folder)) {
        dialogs_->warning(
            this, QStringLiteral("Reveal"),
            QStringLiteral("No file manager could open the folder. It is here:\n") + folder);
    }
}

}  // namespace qvr
