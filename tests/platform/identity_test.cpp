/*
 * Compares host_name and user_name with what uname and id print; on Windows it checks that both
 * are present, not empty and without a NUL.
 */
#include "platform/identity.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include "child_reading.h"
#include "platform/child_process.h"
#endif

namespace qvr {
namespace {

#ifndef _WIN32
// What a system tool says, without its line break.
std::string tool_says(const std::vector<std::string>& argv) {
    const auto child = ChildProcess::start(argv);
    // Read to the end before wait, or a child with a full pipe could never exit.
    std::string out = test::read_all(*child);
    child->wait();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(Identity, NamesAgreeWithTheSystemTools) {
    EXPECT_EQ(host_name(), tool_says({"/bin/uname", "-n"}));
    EXPECT_EQ(user_name(), tool_says({"/usr/bin/id", "-un"}));
}
#else
TEST(Identity, NamesAreGiven) {
    const auto host = host_name();
    const auto user = user_name();
    ASSERT_TRUE(host.has_value());
    ASSERT_TRUE(user.has_value());
    EXPECT_FALSE(host->empty());
    EXPECT_FALSE(user->empty());
    // A length that counted the terminator would leave a NUL inside the string.
    EXPECT_EQ(host->find('\0'), std::string::npos);
    EXPECT_EQ(user->find('\0'), std::string::npos);
}
#endif

}  // namespace
}  // namespace qvr
