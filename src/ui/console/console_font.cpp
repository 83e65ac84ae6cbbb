#include <QFont>
#include <QString>

#include "ui/console/watermarked_textbox.h"

namespace qvr {

QFont console_font(int point_size) {
    // The first family the machine has wins: Windows' own, then macOS', then the usual Linux
    // ones. The style hint picks a fixed-pitch font where none of them is installed.
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Cascadia Mono"),
                      QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Liberation Mono"), QStringLiteral("Courier New")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(point_size);
    return font;
}

}  // namespace qvr
