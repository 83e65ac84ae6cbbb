#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_dir.h"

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

}  // namespace
}  // namespace qvr
