/*
 * Copies a range of bytes from a reader into a file on a worker thread, while a timer on the
 * window's thread watches for the end. The worker leaves its result in plain members and then sets
 * worker_done_; poll reads them only after seeing that flag, joins the thread and queues the
 * callback. A cancel is a stop request that the worker notices between slices and answers by
 * throwing out of the write.
 */
#include "ui/output_export.h"

#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "platform/text_file.h"

namespace qvr {

namespace {

constexpr int kPollMs = 25;
// What goes to the sink between two looks at Cancel: a few milliseconds of disk.
constexpr std::size_t kSliceBytes = 1024 * 1024;

// Thrown inside the composer to leave write_text_file early; caught in the worker.
struct Cancelled {};
struct Unreadable {};  // the console's scratch file failed to give its text back

}  // namespace

OutputExport::OutputExport(QWidget* window, QString path, Source source, Done done)
    : window_(window),
      path_(std::move(path)),
      total_(source.end - source.begin),
      done_(std::move(done)) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &OutputExport::poll);
    timer_->start(kPollMs);
    // The path is converted and the source moved into the thread's function here, so the worker
    // does not share them with the window's thread.
    worker_ = std::jthread([this, target = path_.toStdString(),
                            source = std::move(source)](std::stop_token stop) {
        const TextComposer compose = [&](TextSink& sink) {
            // Counted from zero at each run of the composer, so a repeated run would not add to an
            // earlier one.
            written_ = 0;
            breaks_ = 0;
            std::string slice(kSliceBytes, '\0');
            for (std::uint64_t at = source.begin; at < source.end;) {
                if (stop.stop_requested()) throw Cancelled{};
                const auto n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kSliceBytes, source.end - at));
                if (!source.read(at, slice.data(), n)) throw Unreadable{};
                sink.write(std::string_view(slice.data(), n));
                // The outcome reports one line more than the breaks: `a\nb` has one break and two
                // lines. An empty range reports 0.
                breaks_ +=
                    static_cast<std::uint64_t>(std::count(slice.data(), slice.data() + n, '\n'));
                at += n;
                written_ += n;
            }
        };
        // An exception that left the thread's function would end the program, so each one caught
        // becomes part of the outcome.
        try {
            error_ = write_text_file(target, compose, WriteMode::replace);
        } catch (const Cancelled&) {
            cancelled_ = true;  // the temporary file is gone already
        } catch (const Unreadable&) {
            error_ = std::make_error_code(std::errc::io_error);
        } catch (const std::bad_alloc&) {
            error_ = std::make_error_code(std::errc::not_enough_memory);
        } catch (const std::exception&) {
            error_ = std::make_error_code(std::errc::io_error);
        }
        // Must stay last: it publishes error_, cancelled_ and breaks_ to poll.
        worker_done_ = true;
    });
}

OutputExport::~OutputExport() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    // Null if the window has already deleted the dialog, and then this does nothing.
    delete progress_;
}

void OutputExport::cancel() {
    worker_.request_stop();
}

void OutputExport::poll() {
    if (worker_done_) {
        // Stopped first, so the outcome is delivered once.
        timer_->stop();
        finished_ = true;
        if (progress_) progress_->hide();
        if (worker_.joinable()) worker_.join();
        // Called from the window's event loop, not from this timer's slot: what it does (a
        // dialog, a new save) may destroy this object.
        QMetaObject::invokeMethod(
            window_,
            [done = done_, outcome = Outcome{path_, error_, cancelled_,
                                             total_ > 0 ? breaks_ + 1 : 0}] { done(outcome); },
            Qt::QueuedConnection);
        return;
    }
    // Counts ticks, not clock time: at 25 ms each, the dialog comes on the fourth.
    waited_ms_ += kPollMs;
    if (!progress_ && waited_ms_ >= PROGRESS_AFTER_MS) {
        progress_ = new QProgressDialog(QStringLiteral("Saving the output to:\n") + path_,
                                        QStringLiteral("Cancel"), 0, 1000, window_);
        progress_->setWindowTitle(QStringLiteral("Save Output"));
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setMinimumDuration(0);
        // Reaching 1000 must not close or reset the dialog, as the worker may still be finishing
        // the file; poll hides it.
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        connect(progress_, &QProgressDialog::canceled, this, &OutputExport::cancel);
        progress_->show();
    }
    // Thousandths of the total: 3 MiB of 12 gives 250. An empty range is skipped to avoid dividing
    // by zero.
    if (progress_ && total_ > 0)
        progress_->setValue(int(std::min<std::uint64_t>(1000, written_ * 1000 / total_)));
}

}  // namespace qvr
