// A match the console asked to reveal (Ctrl+double-click, or Open Folder in its menu) shows
// the folder that holds the matched file.
#include <QDir>
#include <QFileInfo>

#include "scan/visible_text.h"
#include "ui/qvr_gui.h"

namespace qvr {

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
