/*
 * Checks what read_file_evidence reports about a file: size, digests and modification time on
 * success, or a short error text and no facts. Known contents and a fixture pin the digests. Other
 * tests hand it paths that cannot be read, and stop it before or during a read. Calls that might
 * hang run on a thread of their own and are awaited with a time limit.
 */
#include "platform/file_evidence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "deadline.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qvr {
namespace {

// Published digests of RFC 1321's and FIPS 180's examples; the last spans many pieces.
TEST(FileEvidence, DigestsAndSizeOfKnownContents) {
    struct Case {
        const char* name;
        std::string bytes;
        // The comparison is exact, so the digests are lowercase hexadecimal: 32 digits for MD5, 40
        // for SHA-1 and 64 for SHA-256.
        const char* md5;
        const char* sha1;
        const char* sha256;
    };
    const Case cases[] = {
        {"empty", "", "d41d8cd98f00b204e9800998ecf8427e",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72",
         "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a million a", std::string(1'000'000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file name serves all rounds, so each write has to replace the contents of the
        // round before.
        const FileEvidence got = read_file_evidence(test::write_file(dir, "data.bin", c.bytes));
        // Fatal on failure, because the next lines dereference facts.
        ASSERT_TRUE(got.facts) << got.error;
        EXPECT_EQ(got.facts->size, c.bytes.size());
        EXPECT_EQ(got.facts->md5, c.md5);
        EXPECT_EQ(got.facts->sha1, c.sha1);
        EXPECT_EQ(got.facts->sha256, c.sha256);
        EXPECT_TRUE(got.error.empty());
    }
}

// The build computes the fixture's digests with md5sum, sha1sum and sha256sum.
TEST(FileEvidence, FixtureMatchesTheCoreutilsSums) {
    const FileEvidence got = read_file_evidence(KNOWN_RULE_PATH);
    ASSERT_TRUE(got.facts) << got.error;
    EXPECT_EQ(got.facts->md5, std::string(KNOWN_RULE_MD5));
    EXPECT_EQ(got.facts->sha1, std::string(KNOWN_RULE_SHA1));
    EXPECT_EQ(got.facts->sha256, std::string(KNOWN_RULE_SHA256));
}

TEST(FileEvidence, UtcTimesWithoutTimeZone) {
    // Second -1 must fall on the day before the epoch, at 23:59:59, so the division into days has
    // to round down rather than toward zero. 951782400 is the leap day of 2000, a century year
    // that has one because 400 divides it.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},          {-1, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},  {1700000000, "2023-11-14T22:13:20Z"},
        {4102444799, "2099-12-31T23:59:59Z"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(utc_iso8601(seconds), text) << seconds;
}

#ifndef _WIN32
TEST(FileEvidence, ModificationTimeInUtc) {
    test::TempDir dir;
    const std::string path = test::write_file(dir, "m.bin", "x");
    // The first entry is the access time, the second the modification time. Its 999,999,999
    // nanoseconds must be dropped: rounding up would give 22:13:21.
    const timespec times[2] = {{1700000000, 0}, {1700000000, 999'999'999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const FileEvidence got = read_file_evidence(path);
    ASSERT_TRUE(got.facts) << got.error;
    EXPECT_EQ(got.facts->modified, "2023-11-14T22:13:20Z");
}

// Whatever is no regular file is never read nor waited on; a hang is caught by the time-out.
TEST(FileEvidence, WhyNothingCouldBeRead) {
    test::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = test::write_file(dir, "locked.bin", "secret");
    ::chmod(locked.c_str(), 0);
    const bool root = ::geteuid() == 0;  // reads it anyway
    // The length of 15 keeps the NUL and the x after the 13 characters of /etc/hostname. Cut at
    // the NUL, the path would name another file, which may well exist. Opening a FIFO without a
    // writer can block, and /dev/zero never ends, so both must be turned away by their type.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("gone.exe"), "no such file"},
        {dir.file("gone/below.exe"), "no such file"},
        {dir.str(), "not a regular file"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {std::string("/etc/hostname\0x", 15), "no such file"},
        {locked, root ? "" : "permission denied"},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        auto got = std::async(std::launch::async, [p = path] { return read_file_evidence(p); });
        ASSERT_EQ(got.wait_for(test::kPrompt), std::future_status::ready) << "waited";
        const FileEvidence evidence = got.get();
        EXPECT_EQ(evidence.error, error);
        // Facts are present exactly when the error is empty, which for the locked file happens
        // under root.
        EXPECT_EQ(evidence.facts.has_value(), error.empty());
    }
}

// A file of 8 GiB (sparse: no disk used) is hashed piece by piece, and a Stop ends it at
// once rather than after the whole file.
TEST(FileEvidence, StopEndsAHugeFileAtOnce) {
    test::TempDir dir;
    const std::string path = dir.file("disk.img");
    { std::ofstream(path, std::ios::binary).put('x'); }
    // Growing the file leaves a hole that reads as zeros, 8 * 2^30 = 8,589,934,592 bytes in all.
    std::filesystem::resize_file(path, 8ULL << 30);
    std::stop_source stop;
    // Capturing path by reference holds because got is declared after it: the future is destroyed
    // first, and its destructor waits for the task.
    auto got = std::async(std::launch::async, [&path, token = stop.get_token()] {
        return read_file_evidence(path, token);
    });
    // Gives the read time to begin, so that the stop meets it midway; the next test covers a stop
    // made beforehand.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
    ASSERT_EQ(got.wait_for(test::kPrompt), std::future_status::ready) << "the stop was not seen";
    const FileEvidence evidence = got.get();
    EXPECT_EQ(evidence.error, "stopped");
    // The part hashed so far must not be passed off as facts about the whole file.
    EXPECT_FALSE(evidence.facts);
}
#endif

// The file exists and could be read, so the error can come from the stop alone.
TEST(FileEvidence, AStopRequestedBeforehandReadsNothing) {
    test::TempDir dir;
    std::stop_source stop;
    stop.request_stop();
    const FileEvidence got =
        read_file_evidence(test::write_file(dir, "a.bin", "abc"), stop.get_token());
    EXPECT_EQ(got.error, "stopped");
    EXPECT_FALSE(got.facts);
}

}  // namespace
}  // namespace qvr
