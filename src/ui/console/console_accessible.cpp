#include <QAccessibleWidget>

#include "ui/console/watermarked_textbox.h"

namespace qvr {
namespace {

class ConsoleAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit ConsoleAccessible(WatermarkedTextbox* console)
        : QAccessibleWidget(console, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return console()->shown_text();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The text interface, over the lines shown; the console has no caret.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        return console()->shown_text().mid(start, end - start);
    }
    int characterCount() const override { return int(console()->shown_text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }

  private:
    WatermarkedTextbox* console() const { return static_cast<WatermarkedTextbox*>(widget()); }
};

QAccessibleInterface* console_accessible(const QString&, QObject* object) {
    if (auto* console = qobject_cast<WatermarkedTextbox*>(object)) {
        return new ConsoleAccessible(console);
    }
    return nullptr;
}

}  // namespace

void install_console_accessible() {
    [[maybe_unused]] static const bool installed =
        (QAccessible::installFactory(console_accessible), true);
}

}  // namespace qvr
