// Runs the window tests inside a QApplication, on the offscreen platform unless told otherwise.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "ui/theme.h"

int main(int argc, char** argv) {
    // The offscreen screen, a desktop's 1920x1200 unless QVR_TEST_SCREEN gives another
    // "<width>x<height>" (with QT_SCALE_FACTOR, a laptop's screen at 150 %): the same on
    // every machine, and large enough for the window as the tests expect it by default.
    // A plain "offscreen" (what ./test exports) gets it too: Qt's default offscreen screen
    // is 800x600, too small for the window.
    QTemporaryDir screen_dir;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        QByteArray size = qgetenv("QVR_TEST_SCREEN");
        if (size.isEmpty()) size = "1920x1200";
        const QList<QByteArray> sides = size.split('x');
        const std::string config = screen_dir.filePath(QStringLiteral("screen.json")).toStdString();
        std::ofstream(config) << R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": )"
                              << sides.value(0).toInt() << R"(, "height": )"
                              << sides.value(1).toInt() << R"(, "logicalDpi": 96}]})";
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.c_str());
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    qvr::apply_theme(app);
    // Tests close windows of their own; that must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
