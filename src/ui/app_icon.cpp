#include "ui/app_icon.h"

#include <QDirIterator>
#include <QImageReader>

namespace qvr {

QIcon app_icon() {
    // The sizes are whatever the build put under the theme's folders, so the list of sizes
    // lives in the build alone.
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons/hicolor"), {QStringLiteral("qvr_v2.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        icon.addFile(file, QImageReader(file).size());
    }
    return icon;
}

}  // namespace qvr
