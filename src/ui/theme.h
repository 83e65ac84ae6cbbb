#pragma once
// The dark look with the blue accent, and the few style pieces the window reuses.

#include <QString>

class QApplication;

namespace qvr {

// The mark around the control that has the keyboard focus: light on every control colour.
inline constexpr char FOCUS_MARK[] = "#dce4ee";

// Fusion style, dark palette, blue buttons with a darker hover, greyed disabled buttons.
void apply_theme(QApplication& app);

// Style sheet for a button with colours of its own; disabled it still looks disabled.
QString button_style(const QString& colour, const QString& hover);

}  // namespace qvr
