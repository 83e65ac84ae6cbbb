/*
 * Builds one look from two sources that share the constants below: a palette for what the Fusion
 * style draws itself, and a style sheet for buttons, line edits, the console's border and scroll
 * bars. apply_theme() installs both on the whole application. button_style() makes the button
 * rules for the application-wide sheet and for any button given its own colours, so the text,
 * focus and disabled colours are the same in both.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace qvr {
namespace {

constexpr char kAccent[] = "#1f6aa5";
constexpr char kAccentHover[] = "#144870";
constexpr char kText[] = "#dce4ee";
// Used by both the palette and the button rules; changing it here keeps the two in step.
constexpr char kDisabledBackground[] = "#3a3a3a";
constexpr char kDisabledText[] = "#7a7a7a";

QPalette dark_palette() {
    QPalette p;
    const QColor window("#242424"), base("#1d1e1e"), text(kText), disabled(kDisabledText);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor("#2b2b2b"));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor("#2b2b2b"));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(kAccent));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor("#2b2b2b"));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor("#8c8c8c"));
    p.setColor(QPalette::Link, QColor("#61afef"));
    p.setColor(QPalette::Light, QColor("#3a3a3a"));
    p.setColor(QPalette::Midlight, QColor("#333333"));
    p.setColor(QPalette::Mid, QColor("#2a2a2a"));
    p.setColor(QPalette::Dark, QColor("#151515"));
    p.setColor(QPalette::Shadow, Qt::black);
    // The calls above name no colour group, so they set the disabled group too; these overrides
    // must come after them or be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(kDisabledBackground));
    return p;
}

QString base_style_sheet() {
    // The arg() call binds to the second literal alone, so its %1 to %3 are numbered apart from
    // those already filled in by button_style(). In the selectors, "qvr--" stands for the C++
    // scope "qvr::".
    return button_style(kAccent, kAccentHover) + QStringLiteral(R"(
QLineEdit {
    background-color: #343638; color: %1; border: 2px solid #565b5e; border-radius: 6px;
    padding: 0 6px; min-height: 24px; selection-background-color: %2;
}
QLineEdit:focus { border-color: %3; }
qvr--WatermarkedTextbox { border: 1px solid #080808; }
qvr--WatermarkedTextbox:focus { border-color: %3; }
QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px; }
QScrollBar::handle { background: #4a4d50; border-radius: 4px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::handle:hover { background: #696d71; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)")
                                                     .arg(kText, kAccent, FOCUS_MARK);
}

}  // namespace

// States of equal weight are settled by order, the later rule winning: a button both hovered and
// focused takes the hover background but the FOCUS_MARK border. The border is 2px in every state,
// so gaining focus recolours it without shifting the layout.
QString button_style(const QString& colour, const QString& hover) {
    return QStringLiteral(R"(
QPushButton {
    background-color: %1; color: %3; border: 2px solid %1; border-radius: 6px;
    padding: 0 4px; min-height: 24px; outline: none;
}
QPushButton:hover { background-color: %2; border-color: %2; }
QPushButton:pressed { background-color: %2; border-color: %2; padding-top: 1px; }
QPushButton:focus { border-color: %6; }
QPushButton:disabled { background-color: %4; color: %5; border-color: %4; }
)")
        .arg(colour, hover, kText, kDisabledBackground, kDisabledText, FOCUS_MARK);
}

void apply_theme(QApplication& app) {
    // The application takes ownership of the created style.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(dark_palette());
    app.setStyleSheet(base_style_sheet());
}

}  // namespace qvr
