#pragma once
// How long a test waits before it calls a wait a hang.

#include <chrono>
#include <thread>

namespace qvr::test {

// Far above any honest run, under the sanitizers and Wine too; only there to tell a hang
// from slowness.
inline constexpr std::chrono::seconds kPrompt{30};
// The same in milliseconds, for Qt's waits.
inline constexpr int kPromptMs = static_cast<int>(std::chrono::milliseconds(kPrompt).count());

// Polls `done` until it holds; false when kPrompt passes first.
template <class Predicate>
bool eventually(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + kPrompt;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace qvr::test
