// Renders the application logo, a shield with a crosshair and "QVR", as a 512 x 512 PNG.
// Usage: qvr_render_logo <output.png>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

constexpr int kSide = 512;
const QColor kRed("#cc0000");

// Coordinates are canvas pixels with y growing downwards. The outline mirrors about x = 256, so a
// point at x has its partner at 512 - x, as 440 has 72; move both together.
QPainterPath shield_path() {
    QPainterPath p;
    p.moveTo(256, 40);
    p.cubicTo(320, 78, 380, 88, 440, 88);
    p.lineTo(440, 250);
    p.cubicTo(440, 370, 350, 440, 256, 482);
    p.cubicTo(162, 440, 72, 370, 72, 250);
    p.lineTo(72, 88);
    p.cubicTo(132, 88, 192, 78, 256, 40);
    p.closeSubpath();
    return p;
}

void draw_logo(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);

    const QPainterPath shield = shield_path();
    // Runs between the outline's top and bottom y, so it must follow changes to shield_path().
    QLinearGradient body(0, 40, 0, 482);
    body.setColorAt(0.0, QColor("#3c3c3c"));
    body.setColorAt(1.0, QColor("#161616"));
    painter.setPen(QPen(kRed, 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(body);
    painter.drawPath(shield);

    // Crosshair in the upper half of the shield.
    const QPointF centre(256, 205);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kRed, 16, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(centre, 82, 82);
    painter.setPen(QPen(QColor("#e6e6e6"), 6, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(centre, 40, 40);
    painter.setPen(QPen(kRed, 12, Qt::SolidLine, Qt::FlatCap));
    for (const QPointF dir : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)}) {
        // Arms start at 52, clear of the inner ring's outer edge at 40 + 3 = 43, and cross the
        // outer ring, which covers 74 to 90.
        painter.drawLine(centre + dir * 52, centre + dir * 118);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(kRed);
    painter.drawEllipse(centre, 10, 10);

    // The name across the lower half.
    QFont font(QStringLiteral("DejaVu Sans"));
    // Pixels, not points, keep the text size independent of the screen's DPI.
    font.setPixelSize(90);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    painter.setFont(font);
    painter.setPen(QColor("#ffffff"));
    // The box spans the shield's straight sides, 72 to 440, so its middle is 256.
    painter.drawText(QRectF(72, 312, 368, 100), Qt::AlignHCenter | Qt::AlignVCenter,
                     QStringLiteral("QVR"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    // Must precede QGuiApplication, which picks its platform plugin on construction; a value
    // already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    {
        // The scope ends the painter before the image is saved.
        QPainter painter(&image);
        draw_logo(painter);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
