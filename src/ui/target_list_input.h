#pragma once
// Targets by other ways than the Add Path button: folders and files dropped onto the list,
// pasted into it (Ctrl+V), and the Delete key for the selected rows.

#include <QObject>
#include <QStringList>
#include <functional>

class QListWidget;
class QMimeData;

namespace qvr {

// Existing local folders and files the data names, in order: its file URLs when it has
// any (a drop, or a copy in a file manager), else each line of its text: the line as
// written when that exists, else the line trimmed, with one pair of surrounding double
// quotes dropped (Windows' "Copy as path"), when that exists.
QStringList target_paths(const QMimeData& data);

// Whether a drag may carry targets, from its MIME types alone: URLs or text. Asked on every
// drag move, so it never reads the data nor touches the file system; the drop decides.
bool may_hold_targets(const QMimeData& data);

// Watches a list's events; what is dropped or pasted goes to `add`, Delete calls `remove`.
// Owned by the list.
class TargetListInput : public QObject {
    Q_OBJECT

  public:
    TargetListInput(QListWidget* list, std::function<void(const QStringList&)> add,
                    std::function<void()> remove);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QListWidget* list_;
    std::function<void(const QStringList&)> add_;
    std::function<void()> remove_;
};

}  // namespace qvr
