// The path pickers, the target list buttons, Save Output and Open Reports.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/paths.h"
#include "platform/text_file.h"
#include "scan/report.h"
#include "ui/qt_text.h"
#include "ui/qvr_gui.h"

namespace qvr {

namespace {

// The white space QString::trimmed takes, taken off the ends of UTF-8 text: a flood's text is
// saved without being converted whole to UTF-16 and back.
std::string_view trimmed_utf8(std::string_view text) {
    const auto is_space = [](std::string_view bytes) {
        const QList<uint> code = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUcs4();
        return code.size() == 1 && QChar::isSpace(char32_t(code.front()));
    };
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (n > text.size() || !is_space(text.substr(0, n))) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        std::size_t n = 1;  // back to the first byte of the last character
        while (n < text.size() && n < 4 && (text[text.size() - n] & 0xC0) == 0x80) ++n;
        if (!is_space(text.substr(text.size() - n))) break;
        text.remove_suffix(n);
    }
    return text;
}

}  // namespace

void QVRGui::save_output() {
    const std::string whole = console->whole_text_utf8();
    const std::string_view text = trimmed_utf8(whole);
    if (text.empty()) return;

    const QString suggested = QStringLiteral("qvr_enterprise_report_") +
                              qstr(file_timestamp(std::chrono::system_clock::now())) +
                              QStringLiteral(".txt");
    QString path = dialogs_->get_save_file_name(this, QString(), suggested);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".txt");

    if (const std::error_code error =
            write_text_file(path.toStdString(), text, WriteMode::replace)) {
        // Said plainly: without it the user would take the text for saved.
        dialogs_->warning(this, QStringLiteral("Error"),
                          QStringLiteral("The output could not be saved to:\n") + path +
                              QStringLiteral("\n") + qstr(error.message()));
        return;
    }
    dialogs_->information(this, QStringLiteral("Saved"),
                          QStringLiteral("Report saved successfully to:\n") + path);
}

void QVRGui::open_output_folder() {
    // Only a folder is ever handed to the opener: opening a file would open or run it.
    QString folder = txt_output->text().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        try {
            folder = qstr(join_path(home_dir(), "Desktop"));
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

// A cancelled dialog returns an empty text and changes nothing.
void QVRGui::pick_file_into(QLineEdit* field, const QString& title, const QString& filter) {
    const QString path = dialogs_->get_open_file_name(this, title, QString(), filter);
    if (!path.isEmpty()) field->setText(path);
}

void QVRGui::pick_folder_into(QLineEdit* field, const QString& title) {
    const QString path = dialogs_->get_existing_directory(this, title, QString());
    if (!path.isEmpty()) field->setText(path);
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
    // Only the very same text is refused; another spelling of the folder is a new row.
    QSet<QString> listed;
    listed.reserve(targets_listbox->count() + paths.size());
    for (int i = 0; i < targets_listbox->count(); ++i)
        listed.insert(targets_listbox->item(i)->text());
    QStringList fresh;
    for (const QString& path : paths) {
        if (listed.contains(path)) continue;
        listed.insert(path);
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

}  // namespace qvr
