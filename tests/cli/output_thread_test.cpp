// Standard output on a thread of its own: in order while the reader reads; a reader that
// stops reading holds the program only until a stop lets it go.

#include "cli/output_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "deadline.h"

namespace qvr::cli {
namespace {

using namespace std::chrono_literals;

// A reader that takes what comes, or that stops reading until released.
struct Reader {
    std::mutex mutex;
    std::string got;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stuck{false};

    OutputThread::Write write() {
        return [this](const std::string& text) {
            if (stuck) released.wait();
            std::lock_guard lock(mutex);
            got += text;
            return true;
        };
    }
    std::string text() {
        std::lock_guard lock(mutex);
        return got;
    }
};

TEST(OutputThread, WritesEverythingInOrderWhileTheReaderReads) {
    for (const bool let_go : {false, true}) {
        SCOPED_TRACE(let_go ? "after a stop" : "no stop");
        Reader reader;
        std::string expected;
        {
            OutputThread out(reader.write(), 64);
            out.start();
            if (let_go) out.let_go(test::kPrompt);
            for (int i = 0; i < 1000; ++i) {
                const std::string line = "line " + std::to_string(i) + "\n";
                expected += line;
                out.put(line);
            }
            EXPECT_TRUE(out.finish());
            EXPECT_EQ(out.dropped(), 0u);
        }
        EXPECT_EQ(reader.text(), expected);
    }
}

// The reader stops reading: a full output holds the writer back (as a pipe would) until a
// stop lets it go; then the text is dropped instead, and finish() says the thread is stuck.
TEST(OutputThread, AStopLetsGoOfAReaderThatDoesNotRead) {
    Reader reader;
    reader.stuck = true;
    {
        OutputThread out(reader.write(), 8);
        out.start();
        out.put("first\n");   // taken by the thread, which the reader holds
        out.put("12345678");  // fills the room, whether or not the first was taken yet
        std::atomic<bool> returned{false};
        std::thread writer([&] {
            out.put("waits for room\n");
            returned = true;
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(returned) << "a full output did not hold the writer back";
        const auto stop = std::chrono::steady_clock::now();
        out.let_go(50ms);
        writer.join();
        out.put("dropped too\n");
        EXPECT_FALSE(out.finish());
        EXPECT_LT(std::chrono::steady_clock::now() - stop, test::kPrompt);
        EXPECT_GE(out.dropped(), 2u);
        // The reader reads again: what was let in comes out, then the thread can end.
        reader.release.set_value();
        EXPECT_TRUE(test::eventually([&] { return out.finish(); }));
    }
    EXPECT_EQ(reader.text(), "first\n12345678");
}

}  // namespace
}  // namespace qvr::cli
