#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stop_token>
#include <string>

#include "deadline.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qvr {
namespace {

// FIPS 180-2's examples, the last one spanning many of the reader's 64 KiB blocks.
TEST(Sha256, KnownDigestsOfBytesAndOfFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sha256_hex(c.bytes), c.digest);
        EXPECT_EQ(file_sha256(test::write_file(dir, "data.bin", c.bytes)), c.digest);
    }
}

// The build computes the fixture's digest with sha256sum, an implementation of its own.
TEST(Sha256, RuleFileMatchesSha256sum) {
    EXPECT_EQ(file_sha256(KNOWN_RULE_PATH), std::string(KNOWN_RULE_SHA256));
}

TEST(Sha256, UnreadableFileGivesNothing) {
    test::TempDir dir;
    EXPECT_EQ(file_sha256(dir.file("missing.yar")), std::nullopt);
    EXPECT_EQ(file_sha256(dir.str()), std::nullopt);  // a folder
}

TEST(Sha256, AStopRequestedBeforeTheLastPieceGivesNothing) {
    test::TempDir dir;
    const std::string path = test::write_file(dir, "r.yar", "rule r { condition: true }");
    std::stop_source stop;
    EXPECT_EQ(file_sha256(path, stop.get_token()), sha256_hex("rule r { condition: true }"));
    stop.request_stop();
    EXPECT_EQ(file_sha256(path, stop.get_token()), std::nullopt);
}

#ifndef _WIN32
// What only a regular file gives is never waited on: a FIFO without a writer, a link to an
// endless device. A hang here is caught by the time-out.
TEST(Sha256, FifoAndDevicesGiveNothingAtOnce) {
    test::TempDir dir;
    const std::string fifo = dir.file("x.yar");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.file("zero.yar");
    std::filesystem::create_symlink("/dev/zero", zero);
    for (const std::string& path : {fifo, zero, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        auto digest = std::async(std::launch::async, [path] { return file_sha256(path); });
        if (digest.wait_for(test::kPrompt) != std::future_status::ready) {
            // Let a reader stuck on the FIFO go, so the test ends and says why.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            FAIL() << "hashing waited";
        }
        EXPECT_EQ(digest.get(), std::nullopt);
    }
}
#endif

}  // namespace
}  // namespace qvr
