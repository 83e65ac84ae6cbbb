#pragma once
// What screen readers get of the console: read-only multi-line text, namely the lines it
// shows (the whole of a flood would be too much to hand over on every question).

class QAccessibleInterface;
class QObject;
class QString;

namespace qvr {

// A factory for QAccessible::installFactory: the console's interface, null for others.
QAccessibleInterface* console_accessible(const QString& class_name, QObject* object);

}  // namespace qvr
