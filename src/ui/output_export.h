#pragma once
// Save Output of a console of any size: the text is read from the console's store and written
// on a thread of its own, so the window never waits for the disk; when that takes longer than
// a moment a progress dialog with Cancel appears.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>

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
        std::uint64_t lines = 0;  // of the text written
    };
    using Done = std::function<void(const Outcome&)>;

    // What is written: the bytes [begin, end), read by `read` on the writer's thread (so it
    // must own what it reads from); `read` says false when it could not give them.
    struct Source {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        std::function<bool(std::uint64_t offset, char* out, std::size_t size)> read;
    };

    // Starts writing `source` to `path` (an existing file is replaced). `done` is called once,
    // from the window's event loop, unless this object is destroyed before the write ended.
    OutputExport(QWidget* window, QString path, Source source, Done done);
    // Cancels a write still running and waits for its thread (one block of the disk at most).
    ~OutputExport() override;
    bool running() const { return !finished_; }
    // Ends the write at once: nothing is left at the path nor beside it.
    void cancel();
    // How long a save may run before its progress is shown.
    static constexpr int PROGRESS_AFTER_MS = 100;

  private:
    void poll();

    QWidget* window_;
    QString path_;
    std::uint64_t total_ = 0;
    Done done_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<bool> worker_done_{false};
    std::error_code error_;     // the worker's, read once it is done
    bool cancelled_ = false;    // the worker's, read once it is done
    std::uint64_t breaks_ = 0;  // line breaks written; the worker's, read once it is done
    bool finished_ = false;
    int waited_ms_ = 0;
    QTimer* timer_ = nullptr;
    QPointer<QProgressDialog> progress_;  // a child of the window, which may go first
    std::jthread worker_;                 // last: joined before the members it uses go
};

}  // namespace qvr
