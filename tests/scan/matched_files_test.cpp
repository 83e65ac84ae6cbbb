#include "scan/matched_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qvr {
namespace {

std::vector<std::string> kept_paths(const MatchedFiles& files) {
    std::vector<std::string> paths;
    for (const MatchedFiles::Entry& e : files.kept()) paths.push_back(e.path);
    return paths;
}

// Each file once, in the order first matched, read once after its target: the digests the
// build took with md5sum, sha1sum and sha256sum; a file gone before it was read says so.
TEST(MatchedFiles, ReadsEachMatchedFileOnceAndSaysWhyNot) {
    test::TempDir dir;
    const std::string gone = test::write_file(dir, "gone.exe", "soon deleted");
    MatchedFiles files;
    for (const std::string& path : {std::string(KNOWN_FILE_PATH), gone,
                                    std::string(KNOWN_FILE_PATH), dir.file("never there"), gone})
        files.add(path);
    EXPECT_EQ(files.count(), 3u);
    EXPECT_EQ(files.not_listed(), 0u);
    EXPECT_EQ(kept_paths(files),
              (std::vector<std::string>{KNOWN_FILE_PATH, gone, dir.file("never there")}));
    EXPECT_FALSE(files.find(gone)->evidence) << "nothing is read before it is asked for";

    std::filesystem::remove(gone);
    files.read_pending();
    const FileEvidence& known = *files.find(KNOWN_FILE_PATH)->evidence;
    ASSERT_TRUE(known.facts) << known.error;
    EXPECT_EQ(known.facts->md5, KNOWN_FILE_MD5);
    EXPECT_EQ(known.facts->sha1, KNOWN_FILE_SHA1);
    EXPECT_EQ(known.facts->sha256, KNOWN_FILE_SHA256);
    EXPECT_EQ(known.facts->size, std::filesystem::file_size(KNOWN_FILE_PATH));
    EXPECT_EQ(*files.find(gone)->evidence, (FileEvidence{std::nullopt, "no such file"}));
    EXPECT_EQ(files.find(dir.file("never there"))->evidence->error, "no such file");

    // A later target's files are read after it; those read before are not read again.
    const std::string late = test::write_file(dir, "late.bin", "abc");
    files.add(late);
    files.read_pending();
    EXPECT_EQ(files.find(late)->evidence->facts->sha256,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(files.find(gone)->evidence->error, "no such file");
}

// After a stop nothing more is opened: each file left says "stopped".
TEST(MatchedFiles, AStopLeavesTheRestUnread) {
    test::TempDir dir;
    MatchedFiles files;
    files.add(test::write_file(dir, "a", "a"));
    files.add(test::write_file(dir, "b", "b"));
    std::stop_source stop;
    stop.request_stop();
    files.read_pending(stop.get_token());
    for (const MatchedFiles::Entry& e : files.kept())
        EXPECT_EQ(e.evidence, (FileEvidence{std::nullopt, "stopped"})) << e.path;
}

// Past the limit files are counted, not kept: exactly, however their matches interleave.
TEST(MatchedFiles, PastTheLimitFilesAreCountedOnly) {
    MatchedFiles files(3);
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 5'000; ++i) {
            files.add("/f/" + std::to_string(i));
            files.add("/f/" + std::to_string(i));  // two rules of one file
            if (i % 7 == 0) files.add("/f/1");     // a kept file again
        }
    }
    EXPECT_EQ(files.count(), 5'000u);
    EXPECT_EQ(files.not_listed(), 4'997u);
    EXPECT_EQ(kept_paths(files), (std::vector<std::string>{"/f/0", "/f/1", "/f/2"}));
    EXPECT_EQ(files.find("/f/3"), nullptr);
    EXPECT_EQ(MatchedFiles().count(), 0u);
}

}  // namespace
}  // namespace qvr
