// QVR v2: the dark-themed window and its main loop.

#include <QApplication>

#include "ui/qvr_gui.h"
#include "ui/theme.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qvr::apply_theme(app);
    qvr::QVRGui window;
    window.show();
    return app.exec();
}
