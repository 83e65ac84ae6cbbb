#pragma once
// Save Output of a console of any size: the text is written straight from the console's store
// on a thread of its own, so the window never waits for the disk; when that takes longer than
// a moment a progress dialog with Cancel appears.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

class QProgressDialog;
class QTimer;
class QWidget;

namespace qvr {

class OutputExport final : public QObject {
  public:
    struct Outcome {
        QString path;
        std::error_code error;  // empty when written
        bool cancelled = false;
    };
    using Done = std::function<void(const Outcome&)>;

    // Starts writing `pieces` one after another to `path` (an existing file is replaced).
    // The pieces are views into the console's store: it must not drop them until `done` has
    // been called or this object is gone. `done` is called once, from the window's event
    // loop, unless this object is destroyed before the write ended.
    OutputExport(QWidget* window, QString path, std::vector<std::string_view> pieces, Done done);
    // Cancels a write still running and waits for its thread (one block of the disk at most).
    ~OutputExport() override;

    bool running() const { return !finished_; }
    // Ends the write at once: nothing is left at the path nor beside it.
    void cancel();
    // Keeps what owns the pieces alive as long as the write needs them (a console cleared
    // meanwhile hands its store over, so the save still completes).
    void keep(std::shared_ptr<const void> owner) { owners_.push_back(std::move(owner)); }

    // How long a save may run before its progress is shown.
    static constexpr int PROGRESS_AFTER_MS = 100;

  private:
    void poll();

    QWidget* window_;
    QString path_;
    std::size_t total_ = 0;
    Done done_;
    std::atomic<std::size_t> written_{0};
    std::atomic<bool> worker_done_{false};
    std::error_code error_;   // the worker's, read once it is done
    bool cancelled_ = false;  // the worker's, read once it is done
    bool finished_ = false;
    int waited_ms_ = 0;
    QTimer* timer_ = nullptr;
    QPointer<QProgressDialog> progress_;  // a child of the window, which may go first
    std::vector<std::shared_ptr<const void>> owners_;
    std::jthread worker_;  // last: joined before the members it uses go
};

}  // namespace qvr
