// A double-clicked match in the console shows the folder that holds the matched file.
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
    folder_opener_(QDir::toNativeSeparators(info.absolutePath()));
}

}  // namespace qvr
