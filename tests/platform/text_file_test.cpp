#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_yr_script.h"
#include "platform/file_commit.h"
#include "platform/file_hold.h"
#include "platform/folder_access.h"
#include "platform/folder_entries.h"
#include "platform/fs_path.h"
#include "platform/process_info.h"
#include "platform/temp_files.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace qvr {
namespace {

using test::TempDir;

// Far above any real process id (Linux stops at 2^22, Windows ids are much smaller).
constexpr unsigned long kNoSuchPid = 2147483632ul;

std::set<std::string> names_in(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(to_utf8(entry.path().filename()));
    return names;
}

TEST(WriteTextFile, WritesUtf8WithTheStylesLineSeparatorsAndNoBom) {
    struct Case {
        PathStyle style;
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {PathStyle::windows, "a\nb\n\nc", "a\r\nb\r\n\r\nc"},
        {PathStyle::posix, "a\nb\n\nc", "a\nb\n\nc"},
        {PathStyle::windows,
         "Gr\xC3\xBC\xC3\x9F"
         "e\n",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n"},
        {PathStyle::windows, "", ""},
    };
    TempDir dir;
    const std::string path = dir.file("out.txt");
    for (const Case& c : cases) {
        ASSERT_FALSE(write_text_file(path, c.text, WriteMode::replace, c.style));
        EXPECT_EQ(read_file_bytes(path), std::string(c.bytes)) << "text: " << c.text;
    }
    EXPECT_EQ(names_in(dir), std::set<std::string>{"out.txt"});
}

TEST(WriteTextFile, ReplaceReplacesAndCreateNewNeverOverwrites) {
    TempDir dir;
    const std::string path = dir.file("report.txt");

    ASSERT_FALSE(write_text_file(path, "first", WriteMode::create_new));
    EXPECT_EQ(read_file_bytes(path), "first");

    EXPECT_EQ(write_text_file(path, "second", WriteMode::create_new), std::errc::file_exists);
    EXPECT_EQ(read_file_bytes(path), "first");

    ASSERT_FALSE(write_text_file(path, "third", WriteMode::replace));
    EXPECT_EQ(read_file_bytes(path), "third");

    // No temporary file is left behind, whatever the outcome.
    EXPECT_EQ(names_in(dir), std::set<std::string>{"report.txt"});
}

TEST(WriteTextFile, FailureReturnsAnErrorAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "taken");
    std::filesystem::create_directory(dir.path() / "taken" / "inner");

    // The folder is missing: nothing can be created.
    EXPECT_TRUE(write_text_file(dir.file("missing/report.txt"), "x"));
    // The temporary file is written, but the final move fails: a folder holds the name.
    EXPECT_TRUE(write_text_file(dir.file("taken"), "x", WriteMode::replace));
    EXPECT_EQ(write_text_file(dir.file("taken"), "x", WriteMode::create_new),
              std::errc::file_exists);

    EXPECT_EQ(names_in(dir), std::set<std::string>{"taken"});
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken" / "inner"));
}

// The temporary name does not grow with the target's: names up to the file system's limit
// of 255 bytes can be written.
TEST(WriteTextFile, NamesUpToTheLimitAreWritable) {
    TempDir dir;
    for (const std::size_t length : {std::size_t{242}, std::size_t{250}, std::size_t{255}}) {
        const std::string name = std::string(length - 4, 'n') + ".txt";
        EXPECT_FALSE(write_text_file(dir.file(name), "x")) << length;
        EXPECT_EQ(read_file_bytes(dir.file(name)), "x") << length;
    }
    EXPECT_EQ(names_in(dir).size(), 3u);
}

// Pieces written one by one reach the file as the whole text would: each "\n" becomes the
// style's separator wherever it falls, first or last in a piece, or where the write buffer
// fills (a CR LF split between two blocks).
TEST(WriteTextFileStreamed, LineSeparatorsWhereverPiecesAndBlocksEnd) {
    const std::size_t block = WRITE_BUFFER_BYTES;
    std::vector<std::vector<std::string>> texts;
    for (const std::size_t lead : {block - 2, block - 1, block, block + 1, 2 * block - 1}) {
        texts.push_back({std::string(lead, 'a'), "\n", "\nmid\n", "", "\n\n", "tail"});
        texts.push_back({std::string(lead, 'b') + "\n", "\nx", std::string(block, '\n'), "end\n"});
    }
    std::string lines;  // many blocks in one piece
    for (int i = 0; i < 40'000; ++i) lines += "line " + std::to_string(i) + "\n";
    texts.push_back({lines});
    texts.push_back({"abc", std::string(2 * block + 5, 'c'), "\n", std::string(block, 'd')});
    texts.push_back({});

    TempDir dir;
    const std::string path = dir.file("out.txt");
    for (const PathStyle style : {PathStyle::windows, PathStyle::posix}) {
        for (const auto& pieces : texts) {
            std::string whole;
            for (const auto& piece : pieces) whole += piece;
            ASSERT_FALSE(write_text_file(
                path,
                [&](TextSink& out) {
                    for (const auto& piece : pieces) out << piece;
                },
                WriteMode::replace, style));
            const auto bytes = read_file_bytes(path);
            ASSERT_TRUE(bytes);
            EXPECT_TRUE(*bytes == to_platform_newlines(whole, style))
                << "pieces: " << pieces.size() << ", size " << whole.size();
        }
    }
    EXPECT_EQ(names_in(dir), std::set<std::string>{"out.txt"});
}

TEST(WriteTextFileStreamed, CreateNewLeavesAnExistingFileAlone) {
    TempDir dir;
    const std::string path = test::write_file(dir, "report.txt", "earlier");
    const auto big = [](TextSink& out) {
        for (int i = 0; i < 100; ++i) out << std::string(10'000, 'n') << "\n";
    };
    EXPECT_EQ(write_text_file(path, big, WriteMode::create_new), std::errc::file_exists);
    EXPECT_EQ(read_file_bytes(path), "earlier");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"report.txt"});
}

// A composer that fails midway leaves nothing: no temporary file, no new file, and an
// earlier file under the name as it was.
TEST(WriteTextFileStreamed, AComposerThatThrowsLeavesNothing) {
    TempDir dir;
    const std::string kept = test::write_file(dir, "kept.txt", "earlier");
    const auto failing = [](TextSink& out) {
        out << std::string(3 * WRITE_BUFFER_BYTES, 'x');
        throw std::runtime_error("composer failed");
    };
    for (const WriteMode mode : {WriteMode::create_new, WriteMode::replace}) {
        EXPECT_THROW(write_text_file(dir.file("new.txt"), failing, mode), std::runtime_error);
        EXPECT_THROW(write_text_file(kept, failing, WriteMode::replace), std::runtime_error);
    }
    EXPECT_EQ(read_file_bytes(kept), "earlier");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"kept.txt"});
}

// A disk that takes `room` bytes, then refuses every write that does not fit whole, as a
// full disk does; it keeps what it took and counts what came after its first refusal.
class FailingOutput final : public detail::FileOutput {
  public:
    explicit FailingOutput(std::size_t room) : room_(room) {}

    std::error_code write(std::string_view bytes) override {
        if (refused_) ++writes_after_refusal_;
        if (bytes.size() > room_ - stored_.size()) {
            refused_ = true;
            return std::make_error_code(std::errc::no_space_on_device);
        }
        stored_ += bytes;
        return {};
    }

    const std::string& stored() const { return stored_; }
    int writes_after_refusal() const { return writes_after_refusal_; }

  private:
    std::size_t room_;
    std::string stored_;
    bool refused_ = false;
    int writes_after_refusal_ = 0;
};

// The writer against a disk that fills at every cut: the first byte, midway through the
// blocks, the very last write (the one finishing the file), and one byte short. Any refusal
// is returned, never a success; what the disk took is the text's beginning; nothing is
// written after a refusal although the composer goes on. Both line-separator styles, and a
// text given in lines or as one piece (which goes to the disk uncopied).
TEST(StreamIntoFile, EveryRefusedWriteIsReturned) {
    constexpr std::size_t kBlock = WRITE_BUFFER_BYTES;
    const std::string line = std::string(1000, 'y') + "\n";
    struct Case {
        const char* name;
        int lines;
        bool one_piece;
        // The disk's room, from the size of the whole text as stored.
        std::function<std::size_t(std::size_t)> room;
    };
    const auto none = [](std::size_t) { return std::size_t{0}; };
    const Case cases[] = {
        {"a small text, its one write (the last) refused", 10, false, none},
        {"a small text, one byte short", 10, false, [](std::size_t n) { return n - 1; }},
        {"a large text, the first block refused", 200, false, none},
        {"a large text, refused midway", 200, false, [](std::size_t) { return kBlock + 10; }},
        {"a large text, every block taken, the last write refused", 200, false,
         [](std::size_t n) { return n / kBlock * kBlock; }},
        {"a large text, one byte short", 200, false, [](std::size_t n) { return n - 1; }},
        {"a large text in one piece, refused", 200, true, none},
        {"a large text in one piece, one byte short", 200, true,
         [](std::size_t n) { return n - 1; }},
        {"a small text that fits", 10, false, [](std::size_t n) { return n; }},
        {"a large text that fits exactly", 200, false, [](std::size_t n) { return n; }},
        {"a large text in one piece that fits", 200, true, [](std::size_t n) { return n; }},
    };
    static_assert(10 * 1002 < kBlock && 200 * 1001 > 3 * kBlock);
    for (const Case& c : cases) {
        for (const PathStyle style : {PathStyle::posix, PathStyle::windows}) {
            SCOPED_TRACE(std::string(c.name) +
                         (style == PathStyle::posix ? ", posix" : ", windows"));
            std::string text;
            for (int i = 0; i < c.lines; ++i) text += line;
            std::string stored_text;
            for (int i = 0; i < c.lines; ++i)
                stored_text += line.substr(0, 1000) + std::string(line_separator(style));
            stored_text += "more";
            const std::size_t room = c.room(stored_text.size());

            FailingOutput disk(room);
            int pieces_after_text = 0;
            const std::error_code error = detail::stream_into(
                disk,
                [&](TextSink& out) {
                    if (c.one_piece) {
                        out << text;
                    } else {
                        for (int i = 0; i < c.lines; ++i) out << line;
                    }
                    ++pieces_after_text;  // the composer goes on; this is dropped
                    out << "more";
                },
                style);

            if (room >= stored_text.size()) {
                EXPECT_FALSE(error) << error.message();
                EXPECT_EQ(disk.stored(), stored_text);
            } else {
                EXPECT_EQ(error, std::errc::no_space_on_device);
                EXPECT_EQ(disk.stored(), stored_text.substr(0, disk.stored().size()));
            }
            EXPECT_EQ(disk.writes_after_refusal(), 0);
            EXPECT_EQ(pieces_after_text, 1);
        }
    }
}

#ifndef _WIN32
// A write that fails (here the file size limit, as a full disk would) returns its error and
// leaves nothing half-written, neither at the path nor beside it: a small file, whose one
// write is the last, as well as a large one, whose failure comes midway while the composer
// goes on (what it writes then is dropped).
TEST(WriteTextFileStreamed, AFailedWriteReturnsItsErrorAndLeavesNothing) {
    struct Case {
        const char* name;
        rlim_t limit;
        int lines;  // of 1000 bytes and a line feed
    };
    const Case cases[] = {
        {"a small file: its one write fails", 1024, 10},
        {"a large file: a write midway fails", 100 * 1024, 1000},
    };
    static_assert(10 * 1001 < WRITE_BUFFER_BYTES && 1000 * 1001 > 2 * WRITE_BUFFER_BYTES);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string kept = test::write_file(dir, "kept.txt", "earlier");
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct sigaction ignore {};
        struct sigaction saved_action {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved_action), 0);
        rlimit small = saved;
        small.rlim_cur = c.limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

        std::size_t pieces_after_limit = 0;
        const auto composer = [&](TextSink& out) {
            for (int i = 0; i < c.lines; ++i) out << std::string(1000, 'y') << "\n";
            ++pieces_after_limit;  // the composer goes on; what it writes now is dropped
            out << "more";
        };
        const std::error_code created = write_text_file(dir.file("new.txt"), composer);
        const std::error_code replaced = write_text_file(kept, composer, WriteMode::replace);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::sigaction(SIGXFSZ, &saved_action, nullptr);

        EXPECT_EQ(created, std::errc::file_too_large);
        EXPECT_EQ(replaced, std::errc::file_too_large);
        EXPECT_EQ(pieces_after_limit, 2u);
        EXPECT_EQ(read_file_bytes(kept), "earlier");
        EXPECT_EQ(names_in(dir), std::set<std::string>{"kept.txt"});
    }
}
#endif

TEST(TempFileNames, ShortAndTellTheirWriter) {
    const std::string name = temp_file_name(0xAB, 4294967295ul, 4294967295ul);
    EXPECT_EQ(name, ".qvr-000000ab-4294967295-4294967295.tmp");
    EXPECT_EQ(temp_file_owner(name), (TempFileOwner{0xAB, 4294967295ul}));
    EXPECT_EQ(temp_file_owner(temp_file_name(machine_tag("host"), 7, 0)),
              (TempFileOwner{machine_tag("host"), 7}));
    EXPECT_NE(machine_tag("host"), machine_tag("hosu"));
    for (const char* other :
         {"report.txt", ".qvr-000000ab-7-1.txt", ".qvr-000000ab-7.tmp", ".qvr-00000ab-7-1.tmp",
          ".qvr-000000AB-7-1.tmp", ".qvr-000000ab-07-1.tmp", ".qvr-000000ab-7-01.tmp",
          ".qvr-000000ab-+7-1.tmp", ".qvr-000000ab-7-1.tmp.bak", ".qvr-000000xb-7-1.tmp",
          ".qvr-000000ab--1.tmp", ".qvr-000000ab-7-1x.tmp", "x.qvr-000000ab-7-1.tmp",
          "report.txt.tmp.7.1"}) {
        EXPECT_EQ(temp_file_owner(other), std::nullopt) << other;
    }
    EXPECT_EQ(temp_path_beside("/r/a.txt", 3, PathStyle::posix),
              "/r/" + temp_file_name(this_machine_tag(), current_process_id(), 3));
    EXPECT_EQ(temp_path_beside("C:\\r/a.txt", 3, PathStyle::windows),
              "C:\\r/" + temp_file_name(this_machine_tag(), current_process_id(), 3));
    EXPECT_EQ(temp_path_beside("C:a.txt", 3, PathStyle::windows),
              "C:" + temp_file_name(this_machine_tag(), current_process_id(), 3));
    EXPECT_EQ(temp_path_beside("a.txt", 3, PathStyle::posix),
              temp_file_name(this_machine_tag(), current_process_id(), 3));
}

TEST(TempFileNames, ProcessesAreToldRunningOrGone) {
    EXPECT_TRUE(process_exists(current_process_id()));
    EXPECT_FALSE(process_exists(kNoSuchPid));
}

// Sets a file's last change `age` into the past.
void make_old(const std::string& path, std::chrono::seconds age = std::chrono::hours(2)) {
    std::filesystem::last_write_time(to_fs_path(path),
                                     std::filesystem::file_time_type::clock::now() - age);
}

// A report folder deeper than Windows' old limit of 260 characters (MAX_PATH): a report is
// written, replaced, refused when taken, read back and held; an abandoned temporary of ours
// there is cleaned up; no temporary is left. On Windows this goes through the long path form
// (platform/long_path.h), also for listing the folder, which mingw's C runtime can't do there.
TEST(WriteTextFile, PathsPastTheOldLimitOfWindows) {
    TempDir dir;
    const std::filesystem::path deep = dir.path() / std::string(140, 'd') / std::string(140, 'e');
    std::filesystem::create_directories(deep);
    const std::string folder = to_utf8(deep);
    ASSERT_GT(folder.size(), 280u);
    const std::string name = "qvr_enterprise_report_20250314_093005.txt";
    const std::string path = folder + "/" + name;
    const std::string stale = temp_file_name(this_machine_tag(), kNoSuchPid, 0);
    ASSERT_FALSE(write_text_file(folder + "/" + stale, "half a report"));
    make_old(folder + "/" + stale);

    EXPECT_FALSE(write_text_file(path, "first\n"));
    EXPECT_FALSE(write_text_file(path, "second\n"));
    EXPECT_EQ(write_text_file(path, "third\n", WriteMode::create_new),
              std::make_error_code(std::errc::file_exists));
    const std::string separator(line_separator());
    EXPECT_EQ(read_file_bytes(path), "second" + separator);
    EXPECT_EQ(read_regular_file(path, 100), "second" + separator);
    EXPECT_TRUE(FileHold::take(path).has_value());
    EXPECT_EQ(folder_entry_names(folder), std::vector<std::string>{name});
}

// Leftovers of a writer of ours that has ended go before a file is written into their
// folder; anything else stays.
TEST(WriteTextFile, RemovesOurAbandonedTemporaryFilesFirst) {
    TempDir dir;
    const std::uint32_t here = this_machine_tag();
    const std::string stale = temp_file_name(here, kNoSuchPid, 0);
    const std::string stale2 = temp_file_name(here, current_process_id(), 17);  // any pid
    const std::string fresh = temp_file_name(here, kNoSuchPid, 99);
    const std::set<std::string> kept_old = {
        temp_file_name(here ^ 1u, kNoSuchPid, 0),  // another machine's, on a share
        "report.txt.tmp.1.0",
        "notes.tmp",
    };
    for (const auto& name : kept_old) make_old(test::write_file(dir, name, "keep"));
    make_old(test::write_file(dir, stale, "half a report"));
    make_old(test::write_file(dir, stale2, ""));
    test::write_file(dir, fresh, "maybe a live writer's, whose lock failed");
    const auto folder = dir.path() / temp_file_name(here, kNoSuchPid, 1);
    std::filesystem::create_directory(folder);
    // Old where the system lets a folder's time be set (not through the C runtime on Windows).
    std::error_code ignored;
    std::filesystem::last_write_time(
        folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2), ignored);

    ASSERT_FALSE(write_text_file(dir.file("new.txt"), "x"));
    std::set<std::string> expected = kept_old;
    expected.insert("new.txt");
    expected.insert(fresh);
    expected.insert(temp_file_name(here, kNoSuchPid, 1));  // a folder is never ours
    EXPECT_EQ(names_in(dir), expected);
}

// What the cleanup removes: only a file named exactly as ours, old enough and not locked.
TEST(RemoveStaleTempFiles, OnlyUnlockedOldFilesOfExactlyOurName) {
    const std::uint32_t here = this_machine_tag();
    const std::string ours = temp_file_name(here, 4242, 7);
    // Our name with the tag's hexadecimal letters in upper case (the same when it has none).
    std::string upper = ours;
    for (std::size_t i = 5; i < 13; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    struct Case {
        const char* what;
        std::string name;
        bool old;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"unlocked and old", ours, true, true},
        {"unlocked and new", ours, false, false},
        {"a minute short of the age", ours, false, false},
        {"upper-case tag", upper, true, upper == ours},
        {"leading zero", temp_file_name(here, 4242, 7).insert(14, "0"), true, false},
        {"another suffix", ours + ".bak", true, false},
        {"another machine", temp_file_name(here ^ 1u, 4242, 7), true, false},
        {"a user's file", "report.tmp", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = test::write_file(dir, c.name, "x");
        if (c.old) make_old(path);
        if (std::string_view(c.what) == "a minute short of the age")
            make_old(path, TEMP_FILE_ABANDONED_AGE - std::chrono::minutes(1));
        remove_stale_temp_files(dir.file("target.txt"));
        EXPECT_EQ(names_in(dir).count(c.name), c.removed ? 0u : 1u);
    }
}

// A run's private folder for its compiled rules, left by a crash, goes with the file in it;
// a folder that may still be a live run's, or holds anything but ours, stays whole.
TEST(RemoveStaleTempFiles, AbandonedPrivateFoldersOfCompiledRules) {
    const std::uint32_t here = this_machine_tag();
    const std::string rules = temp_file_name(here, 4242, 0, COMPILED_RULES_SUFFIX);
    struct Case {
        const char* what;
        std::string folder;
        std::vector<std::string> files;  // in the folder, each old
        bool folder_old;
        bool held;  // the first file held, as a live run holds its compiled rules
        bool removed;
    };
    const std::string ours = temp_file_name(here, 4242, 987654321, COMPILED_RULES_SUFFIX);
    const std::vector<Case> cases = {
        {"abandoned", ours, {rules}, true, false, true},
        {"abandoned before the compile wrote", ours, {}, true, false, true},
        {"new: a live run's compile may be about to write", ours, {}, false, false, false},
        {"a live run's, held", ours, {rules}, true, true, false},
        {"holding a user's file", ours, {rules, "notes.txt"}, true, false, false},
        {"another machine's",
         temp_file_name(here ^ 1u, 4242, 5, COMPILED_RULES_SUFFIX),
         {rules},
         true,
         false,
         false},
        {"named as a report's temporary",
         temp_file_name(here, 4242, 5),
         {rules},
         true,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto folder = dir.path() / to_fs_path(c.folder);
        std::filesystem::create_directory(folder);
        std::vector<std::string> paths;
        for (const std::string& name : c.files)
            paths.push_back(test::write_file(dir, c.folder + "/" + name, "x"));
        for (const std::string& path : paths) make_old(path);
        const std::optional<FileHold> hold =
            c.held ? FileHold::take(paths.front()) : std::optional<FileHold>();
        if (c.held) {
            ASSERT_TRUE(hold);
        }
        if (c.folder_old) {
            std::error_code error;
            std::filesystem::last_write_time(
                folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2),
                error);
            if (error) GTEST_SKIP() << "a folder's time can't be set here: " << error.message();
        }
        remove_stale_temp_files(dir.file("report.txt"));
        EXPECT_EQ(std::filesystem::exists(folder), !c.removed);
        for (const std::string& path : paths)
            EXPECT_EQ(std::filesystem::exists(to_fs_path(path)), !c.removed) << path;
    }
}

// The live writer's own temporary file is locked for its whole life: a cleanup that counts
// any file as old enough still leaves it, and the write completes.
TEST(RemoveStaleTempFiles, NeverRemovesALiveWritersLockedFile) {
    TempDir dir;
    const std::string target = dir.file("report.txt");
    std::set<std::string> during;
    const auto error = write_text_file(target, [&](TextSink& out) {
        out.write("first half\n");
        remove_stale_temp_files(target, native_path_style(), std::chrono::seconds(0));
        during = names_in(dir);
        out.write("second half\n");
    });
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(temp_file_owner(*during.begin()).has_value()) << *during.begin();
    EXPECT_EQ(read_file_bytes(target),
              to_platform_newlines("first half\nsecond half\n", native_path_style()));
    EXPECT_EQ(names_in(dir), std::set<std::string>{"report.txt"});
}

TEST(ReadRegularFile, OnlyARegularFileUpToTheCap) {
    TempDir dir;
    const std::string small = test::write_file(dir, "small", std::string("{\0}", 3));
    const std::string at_cap = test::write_file(dir, "at_cap", std::string(1000, 'c'));
    const std::string over = test::write_file(dir, "over", std::string(1001, 'o'));
    EXPECT_EQ(read_regular_file(small, 1000), std::string("{\0}", 3));
    EXPECT_EQ(read_regular_file(at_cap, 1000), std::string(1000, 'c'));
    EXPECT_EQ(read_regular_file(over, 1000), std::nullopt);
    EXPECT_EQ(read_regular_file(dir.file("missing"), 1000), std::nullopt);
    EXPECT_EQ(read_regular_file(dir.str(), 1000), std::nullopt);
#ifndef _WIN32
    // A FIFO without a writer would block an ordinary open for ever; an endless device
    // would fill memory. Both through a link as well.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
    std::filesystem::create_symlink(fifo, dir.path() / "to_fifo");
    std::filesystem::create_symlink(at_cap, dir.path() / "to_file");
    EXPECT_EQ(read_regular_file(fifo, 1000), std::nullopt);
    EXPECT_EQ(read_regular_file(dir.file("zero"), 1000), std::nullopt);
    EXPECT_EQ(read_regular_file(dir.file("to_fifo"), 1000), std::nullopt);
    EXPECT_EQ(read_regular_file(dir.file("to_file"), 1000), std::string(1000, 'c'));
#endif
}

TEST(ReadFileBytes, ReturnsEveryByteOrNothing) {
    TempDir dir;
    const std::string binary("a\0b\r\n\xFF", 6);
    const std::string path = test::write_file(dir, "bin", binary);

    EXPECT_EQ(read_file_bytes(path), binary);
    EXPECT_EQ(read_file_bytes(dir.file("missing")), std::nullopt);
    EXPECT_EQ(read_file_bytes(dir.str()), std::nullopt);
}

// Whether a folder takes new files is found out by trying, and the try leaves nothing.
TEST(CanCreateFilesIn, TellsByTryingAndLeavesNothing) {
    TempDir dir;
    const std::string file = test::write_file(dir, "file", "x");
    std::filesystem::create_directory(dir.path() / "locked");
    struct Case {
        const char* name;
        std::string folder;
        bool expected;
    };
    std::vector<Case> cases = {
        {"a folder of ours", dir.str(), true},
        {"a missing folder", dir.file("missing"), false},
        {"a path through a file", dir.file("file/sub"), false},
        {"a file", file, false},
        {"no folder at all", "", false},
    };
#ifndef _WIN32
    // Permissions bind everyone but root.
    std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
    if (::geteuid() != 0) {
        cases.push_back({"a folder without write permission", dir.file("locked"), false});
    }
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(can_create_files_in(c.folder), c.expected);
    }
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"file", "locked"})) << "a probe was left";
    std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace qvr
