// A double-clicked match in the console shows the folder that holds the matched file.
#include <QDir>
#include <QFileInfo>

#include "ui/qvr_gui.h"

namespace qvr {

void QVRGui::_reveal_match(const QString& file) {
    // Only the folder is handed to the opener, never the file: opening it would run it.
    const QString folder = QFileInfo(QDir::fromNativeSeparators(file)).absolutePath();
    if (!QFileInfo(folder).isDir()) return;  // gone since the scan: nothing to show
    folder_opener_(QDir::toNativeSeparators(folder));
}

}  // namespace qvr
