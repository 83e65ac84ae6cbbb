#include "ui/target_list_input.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace qvr {

QStringList target_paths(const QMimeData& data) {
    QStringList paths;
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (!url.isLocalFile()) continue;
            // Cleaned as a folder dialog returns it: no trailing separator, no "." parts.
            const QString path = QDir::cleanPath(url.toLocalFile());
            if (QFileInfo::exists(path)) paths << path;
        }
        return paths;
    }
    static const QRegularExpression line_break(QStringLiteral("[\r\n]+"));
    for (const QString& written : data.text().split(line_break, Qt::SkipEmptyParts)) {
        // A name may begin or end with a space: the line as written comes first.
        if (QFileInfo::exists(written)) {
            paths << written;
            continue;
        }
        QString line = written.trimmed();
        if (line.size() >= 2 && line.startsWith(QLatin1Char('"')) &&
            line.endsWith(QLatin1Char('"'))) {
            line = line.mid(1, line.size() - 2);
        }
        // Not otherwise changed: a pasted Windows path keeps its backslashes.
        if (!line.isEmpty() && line != written && QFileInfo::exists(line)) paths << line;
    }
    return paths;
}

bool may_hold_targets(const QMimeData& data) {
    return data.hasUrls() || data.hasText();
}

TargetListInput::TargetListInput(QListWidget* list, std::function<void(const QStringList&)> add,
                                 std::function<void()> remove)
    : QObject(list), list_(list), add_(std::move(add)), remove_(std::move(remove)) {
    // Drops land on the viewport; keys reach the list itself.
    list_->viewport()->setAcceptDrops(true);
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
}

bool TargetListInput::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            if (watched != list_->viewport()) break;
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // By the MIME types alone: a drag of 100,000 files moves as smoothly as one.
            if (drag->mimeData() != nullptr && may_hold_targets(*drag->mimeData())) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            if (watched != list_->viewport()) break;
            auto* drop = static_cast<QDropEvent*>(event);
            if (drop->mimeData() == nullptr) return true;
            // Parsed here only, once per drop.
            const QStringList paths = target_paths(*drop->mimeData());
            if (paths.isEmpty()) {
                drop->ignore();
                return true;
            }
            add_(paths);
            drop->acceptProposedAction();
            return true;
        }
        case QEvent::KeyPress: {
            if (watched != list_) break;
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Paste)) {
                if (const QMimeData* data = QApplication::clipboard()->mimeData()) {
                    add_(target_paths(*data));
                }
                return true;
            }
            if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
                remove_();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qvr
