#pragma once
// Reading a child's merged output in tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "deadline.h"
#include "platform/child_process.h"

namespace qvr {

// For GoogleTest's messages.
inline void PrintTo(const ExitStatus& status, std::ostream* out) {
    *out << (status.kind == ExitStatus::Kind::exited ? "exited " : "signalled ") << status.code
         << (status.killed ? " (killed)" : "");
}

}  // namespace qvr

namespace qvr::test {

// Everything up to the end of the stream.
inline std::string read_all(ChildProcess& child) {
    std::string out;
    char buffer[4096];
    while (const std::size_t n = child.read(buffer, sizeof buffer)) out.append(buffer, n);
    return out;
}

// Reads until `marker` has arrived, so the test knows the child got that far.
inline void read_until(ChildProcess& child, const std::string& marker) {
    std::string out;
    char buffer[256];
    while (out.find(marker) == std::string::npos) {
        const std::size_t n = child.read(buffer, sizeof buffer);
        ASSERT_NE(n, 0u) << "stream ended before \"" << marker << "\"; got: " << out;
        out.append(buffer, n);
    }
}

}  // namespace qvr::test
