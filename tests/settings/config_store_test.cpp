/*
 * Checks how settings travel between a ScanConfig and its JSON file: the defaults, reading, the
 * exact text written, and saving over whatever already stands at the path. Tests on files run in a
 * temporary folder of their own, mostly as a cycle of putting raw bytes in place, loading or
 * saving, then comparing the bytes, the printed text and the number of entries left. Two layers
 * are exercised: ConfigStore::read and ConfigStore::write return their outcome as values, while
 * the test::load_config and test::save_config helpers give back a plain config and print what went
 * wrong. A save also looks at the old file, since that decides whether a ".bad" copy is kept and
 * which unknown keys are carried over. The second half covers scan options and files of older and
 * newer versions.
 */
#include "settings/config_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config_files.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qvr {
namespace {

namespace fs = std::filesystem;

// A cap far below the real one, so the edges of the cap cost kilobytes, not megabytes.
constexpr std::size_t kSmallCap = 4096;

// A fresh folder per test, removed afterwards.
class ConfigStoreTest : public ::testing::Test {
  protected:
    // Must stay above dir_: members are initialised in the order of declaration, and dir_ takes
    // its value from temp_.
    test::TempDir temp_;
    const fs::path dir_ = temp_.path();

    // Gives a name inside the test's own folder; without an argument it is the settings file
    // itself, so path() means the same file throughout a test.
    std::string path(const std::string& name = "qvr_yara_x_config.json") const {
        return (dir_ / name).string();
    }

    // Binary mode keeps CR, LF and NUL as given, which the UTF-16 and line-break cases depend on.
    // The stream closes on return, so the next read finds the whole content.
    void write_bytes(const std::string& file, const std::string& bytes) const {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }

    // A file that can't be read yields a marker text instead of an exception, so a comparison
    // fails with "<unreadable>" in its message and the test goes on.
    std::string read_bytes(const std::string& file) const {
        return read_file_bytes(file).value_or("<unreadable>");
    }

    // Counts the direct entries only: a folder is one entry whatever it holds. Tests use it to
    // notice a temporary or ".bad" file left beside the settings file.
    std::size_t entries_in_dir() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
};

// Starts from a copy of the defaults, so a case states only what its file should change, and the
// comparison still covers the fields that must not change. The plain function pointer accepts
// lambdas without captures only.
ScanConfig with_defaults(void (*change)(ScanConfig&)) {
    ScanConfig config = DEFAULTS();
    change(config);
    return config;
}

TEST(ConfigDefaults, EmptyChoicesAndDesktopInHome) {
    const ScanConfig& defaults = DEFAULTS();
    EXPECT_EQ(defaults.yr_path, "");
    EXPECT_EQ(defaults.yara_path, "");
    EXPECT_TRUE(defaults.targets.empty());
    EXPECT_EQ(defaults.output_dir, join_path(home_dir(), "Desktop"));
    EXPECT_EQ(fs::path(CONFIG_PATH()).filename(), "qvr_yara_x_config.json");
    // Compared as paths, not strings, so on Windows the kind of separator makes no difference.
    EXPECT_EQ(fs::path(CONFIG_PATH()).parent_path(), fs::path(app_base_path()));
}

// The expected value is the whole config, so a key that leaks into a wrong field fails the case as
// well.
struct LoadCase {
    const char* name;
    std::optional<std::string> file;  // nothing: no file at all
    ScanConfig expected;
};

TEST_F(ConfigStoreTest, LoadLaysFileOverDefaults) {
    const ScanConfig defaults = DEFAULTS();
    const std::string full =
        R"({"yr_path": "C:/tools/yr.exe", "yara_path": "C:/rules", "targets": ["D:/", "E:/"],)"
        R"( "output_dir": "C:/reports"})";
    const ScanConfig full_config{"C:/tools/yr.exe", "C:/rules", {"D:/", "E:/"}, "C:/reports"};

    // Broken JSON costs the whole file: in "invalid JSON" the good yr_path before the stray comma
    // is dropped too. A wrong type costs only its own key. In the doubled-key case the last
    // "targets" is empty, the same as the default, so only yr_path differs; keeping the first
    // would give "/a". The UTF-16 text needs its length of 6, as it holds NULs and would otherwise
    // end after the first byte.
    const LoadCase cases[] = {
        {"missing file", std::nullopt, defaults},
        {"all four keys", full, full_config},
        {"only yara_path", R"({"yara_path": "/r/x.yar"})",
         with_defaults([](ScanConfig& c) { c.yara_path = "/r/x.yar"; })},
        {"any order, extra keys ignored",
         R"({"theme": "dark", "output_dir": "/out", "yr_path": "/bin/yr", "n": [1, {}]})",
         with_defaults([](ScanConfig& c) {
             c.output_dir = "/out";
             c.yr_path = "/bin/yr";
         })},
        {"key standing twice keeps its last value",
         R"({"yr_path": "/first", "targets": ["/a"], "yr_path": "/last", "targets": []})",
         with_defaults([](ScanConfig& c) { c.yr_path = "/last"; })},
        {"escapes decoded", R"({"yr_path": "C:\\tools\/yr \u00e9\t\"x\""})",
         with_defaults([](ScanConfig& c) { c.yr_path = "C:\\tools/yr \xC3\xA9\t\"x\""; })},
        {"non-ASCII as itself", "{\"targets\": [\"/m\xC3\xBCll/\xE6\x97\xA5\"]}",
         with_defaults([](ScanConfig& c) { c.targets = {"/m\xC3\xBCll/\xE6\x97\xA5"}; })},
        // Keys of the wrong type keep their defaults; the others still load.
        {"wrong types keep defaults",
         R"({"yr_path": 5, "yara_path": "/rules", "targets": "/one", "output_dir": null})",
         with_defaults([](ScanConfig& c) { c.yara_path = "/rules"; })},
        {"targets as object keeps default", R"({"targets": {"a": "/x"}, "yr_path": "/y"})",
         with_defaults([](ScanConfig& c) { c.yr_path = "/y"; })},
        {"targets keep only their strings", R"({"targets": ["/a", 1, null, ["/n"], "/b", {}]})",
         with_defaults([](ScanConfig& c) {
             // Of the six elements the two strings stay, in their order. The nested list is
             // dropped whole, so "/n" does not move up into the targets.
             c.targets = {"/a", "/b"};
         })},
        {"UTF-8 byte-order mark skipped", "\xEF\xBB\xBF" + full, full_config},
        {"empty file", "", defaults},
        {"invalid JSON", R"({"yr_path": "/a",})", defaults},
        {"truncated", R"({"yr_path": "/a")", defaults},
        {"trailing garbage", full + " x", defaults},
        {"top level array", "[]", defaults},
        {"top level string", R"("C:/tools/yr.exe")", defaults},
        {"top level null", "null", defaults},
        {"Latin-1 byte", "{\"yr_path\": \"/m\xFCll\"}", defaults},
        {"overlong encoding", "{\"yr_path\": \"/\xC0\xAF\"}", defaults},
        {"encoded surrogate", "{\"yr_path\": \"/\xED\xA0\x80\"}", defaults},
        {"lone surrogate escape", R"({"yr_path": "/\ud800"})", defaults},
        {"UTF-16 file", std::string("{\0\"\0}\0", 6), defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path();
        // Removing a file that isn't there is no error, so this also works in the first round.
        fs::remove(file);
        // An optional holding "" still counts as set: the "empty file" case writes a file of zero
        // bytes, while "missing file" writes none.
        if (c.file) write_bytes(file, *c.file);
        EXPECT_EQ(test::load_config(file), c.expected);
    }
}

// UTF-16 with a byte-order mark, as Notepad and PowerShell write it, in either byte order.
std::string utf16(std::u16string_view text, bool big_endian) {
    // The mark is U+FEFF in the chosen byte order: FE FF for big-endian, FF FE for little-endian.
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    // Goes by code units, not characters: a surrogate pair comes out as its two units, and a lone
    // half can be written as well, which one of the read cases needs. U+0416 becomes 04 16 in
    // big-endian order and 16 04 in little-endian order.
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

// Each reason a file gives nothing has its own words; a file that loads names the entries it
// left out, and only those are left out.
TEST_F(ConfigStoreTest, ReadSaysWhyAFileGaveNothingAndWhichEntriesWereLeftOut) {
    // Four backslashes here are two in the JSON text and one in the decoded path. U+1F600 takes
    // two UTF-16 units, so the reader has to join a pair to get the expected target.
    const std::u16string json =
        u"{\"yr_path\": \"C:\\\\\u0416\u0443\u043a\\\\yr.exe\", \"targets\": "
        u"[\"D:\\\\\U0001F600\"]}";
    const ScanConfig unicode = with_defaults([](ScanConfig& c) {
        c.yr_path = "C:\\Жук\\yr.exe";
        c.targets = {"D:\\😀"};
    });
    // One outcome of ConfigStore::read: either a failure and no config, or a config together with
    // the entries that were refused.
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nothing: no file; "/": a folder
        std::string failure;               // its beginning; empty: read
        std::optional<ScanConfig> config;
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "it does not exist", std::nullopt, {}},
        {"a folder", "/", "it is a folder", std::nullopt, {}},
        {"invalid JSON", R"({"yr_path": "/a",})", "it is not valid JSON: ", std::nullopt, {}},
        {"no object", "[1]", "it is not valid JSON: ", std::nullopt, {}},
        {"UTF-16LE with its mark", utf16(json, false), "", unicode, {}},
        {"UTF-16BE with its mark", utf16(json, true), "", unicode, {}},
        {"UTF-16 with half a character",
         utf16(u"{\"a\": \"\xD800\"}", false),
         "it is not valid JSON: ",
         std::nullopt,
         {}},
        {"one bad target among good ones",
         R"({"yr_path": "/yr", "targets": ["/a", "/\ud800x", 7, "/b\ud83d\ude00"]})",
         "",
         with_defaults([](ScanConfig& c) {
             c.yr_path = "/yr";
             c.targets = {"/a", "/b\xF0\x9F\x98\x80"};
         }),
         {"targets[1]: holds a character that is no text (half of a UTF-16 pair, or NUL)",
          "targets[2]: not text"}},
        {"wrong types named",
         R"({"yr_path": 5, "targets": "/one", "output_dir": "/o"})",
         "",
         with_defaults([](ScanConfig& c) { c.output_dir = "/o"; }),
         {"yr_path: not text", "targets: not a list"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path();
        // The folder case leaves a folder under this name, which must go before a file can be
        // written there.
        fs::remove_all(file);
        // An empty optional is unequal to "/", so the "missing" case passes both branches and
        // leaves nothing at the path.
        if (c.bytes == "/") {
            fs::create_directory(file);
        } else if (c.bytes) {
            write_bytes(file, *c.bytes);
        }
        // Calls the store directly, because the reason and the refused entries are part of
        // ConfigRead and a plain ScanConfig has no place for them.
        const ConfigRead got = ConfigStore::read(file);
        EXPECT_EQ(got.failure.substr(0, c.failure.size()), c.failure) << got.failure;
        // The line above compares only the beginning, and an empty beginning matches whatever came
        // back. This check makes sure that a case expected to load reports no failure at all.
        EXPECT_EQ(got.failure.empty(), c.failure.empty()) << got.failure;
        // A file that failed gives no config rather than the defaults, so the caller can tell the
        // two apart.
        EXPECT_EQ(got.config, c.config);
        EXPECT_EQ(got.refused, c.refused);
    }
}

// A file read through its byte-order mark is saved back as UTF-8 without one, and nothing
// is kept aside: it had loaded.
TEST_F(ConfigStoreTest, AFileWithAByteOrderMarkIsSavedBackAsPlainUtf8) {
    const ScanConfig data{"/yr", "/rules", {"/t"}, "/out"};
    write_bytes(path(), utf16(u"{\"yr_path\": \"/mine\"}", false));
    // Has to hold before the save: a file that did not load would be put aside as ".bad", and the
    // checks below would be about something else.
    ASSERT_EQ(test::load_config(path()).yr_path, "/mine");
    ::testing::internal::CaptureStdout();
    test::save_config(path(), data);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The save uses the native path style here, so the expected text gets the platform's line
    // breaks too.
    EXPECT_EQ(read_bytes(path()), to_platform_newlines(test::config_text(data)));
    EXPECT_EQ(entries_in_dir(), 1u);
}

TEST_F(ConfigStoreTest, UnreadableFileGivesDefaults) {
    // A folder where the file should be can't be read as one.
    fs::create_directory(path());
    EXPECT_EQ(test::load_config(path()), DEFAULTS());
}

// Only a regular file of at most the cap is read: a FIFO would block start-up for ever, a
// link to an endless device would fill memory. A small cap stands in for the real one.
TEST_F(ConfigStoreTest, OnlyARegularFileUpToTheCapIsRead) {
    const std::string small = R"({"yr_path": "/yr"})";
    const ScanConfig loaded = with_defaults([](ScanConfig& c) { c.yr_path = "/yr"; });
    // White space after the closing brace is valid JSON, so the padding changes the size and
    // nothing else. The text is 18 bytes: 4078 spaces make 4096, exactly the cap, and the next
    // file has one more.
    write_bytes(path("at_cap.json"), small + std::string(kSmallCap - small.size(), ' '));
    write_bytes(path("over_cap.json"), small + std::string(kSmallCap - small.size() + 1, ' '));
    EXPECT_EQ(test::load_config(path("at_cap.json"), kSmallCap), loaded);
    EXPECT_EQ(test::load_config(path("over_cap.json"), kSmallCap), DEFAULTS());
    // The same file loads under the default cap, which shows that its size alone was the reason
    // for the refusal above.
    EXPECT_EQ(test::load_config(path("over_cap.json")), loaded) << "the real cap";
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("zero"));
    // A link is judged by what it leads to: the one to a regular file loads, the one to the device
    // does not.
    fs::create_symlink(path("at_cap.json"), path("link"));
    EXPECT_EQ(test::load_config(path("fifo")), DEFAULTS());
    EXPECT_EQ(test::load_config(path("zero")), DEFAULTS());
    EXPECT_EQ(test::load_config(path("link"), kSmallCap), loaded);
#endif
}

// A file that exists but did not load is kept as ".bad" by the first save, which says so;
// the next save finds a good file and keeps nothing.
TEST_F(ConfigStoreTest, FileThatDidNotLoadIsKeptAsBadBeforeTheFirstSave) {
    const ScanConfig data{"/yr", "/rules", {"/t"}, "/out"};
    const std::string saved = to_platform_newlines(test::config_text(data));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The last case is valid JSON followed by spaces, so it fails for its size alone. That is why
    // the load and both saves below must be given the same small cap.
    const Case cases[] = {
        {"UTF-16 without a byte-order mark", std::string("{\0\"\0}\0", 6)},
        {"one invalid byte", "{\"yr_path\": \"/m\xFCll\"}"},
        {"invalid JSON", "{\"yr_path\": \"/mine\",}"},
        {"not an object", "[\"/mine\"]"},
        {"over the cap", "{\"yr_path\": \"/mine\"}" + std::string(kSmallCap, ' ')},
    };
    const std::string bad = path() + ".bad";
    // A ".bad" file already stands there before the first round, and later rounds find the one of
    // the round before, so keeping a file has to replace an earlier one.
    write_bytes(bad, "an older .bad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round ended with a good file at this path; it is overwritten with bytes
        // that don't load.
        write_bytes(path(), c.bytes);
        ASSERT_EQ(test::load_config(path(), kSmallCap), DEFAULTS());

        ::testing::internal::CaptureStdout();
        test::save_config(path(), data, native_path_style(), kSmallCap);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "[!] Config file could not be read; kept as: " + bad + "\n");
        // The kept file must match byte for byte: what could not be read is moved aside, not
        // converted.
        EXPECT_EQ(read_bytes(bad), c.bytes);
        EXPECT_EQ(read_bytes(path()), saved);

        ::testing::internal::CaptureStdout();
        test::save_config(path(), data, native_path_style(), kSmallCap);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        // The second save must leave the kept file alone, or the user's original text would be
        // lost to a copy of the new one.
        EXPECT_EQ(read_bytes(bad), c.bytes);
        // The settings file and its ".bad", and no temporary file.
        EXPECT_EQ(entries_in_dir(), 2u);
    }
}

#ifndef _WIN32
TEST_F(ConfigStoreTest, UnreadableForThisUserIsKeptAsBad) {
    // Permission bits don't stop root from reading, so the file would load and nothing would be
    // put aside.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write_bytes(path(), R"({"yr_path": "/mine"})");
    // Without read permission the content is out of reach, but moving a file to another name needs
    // rights on the folder only.
    fs::permissions(path(), fs::perms::none);
    test::save_config(path(), ScanConfig{"/yr", "", {}, ""});
    // The kept file may be as closed as the original was, so reading is allowed again before its
    // bytes are compared.
    fs::permissions(path() + ".bad", fs::perms::owner_read);
    EXPECT_EQ(read_bytes(path() + ".bad"), R"({"yr_path": "/mine"})");
    EXPECT_EQ(test::load_config(path()).yr_path, "/yr");
}

// A settings file that is a link is written through it: the link stays, the file it leads
// to gets the new text (written beside it, atomically). A link to something that is no
// regular file is itself kept as ".bad" and replaced.
TEST_F(ConfigStoreTest, SaveWritesThroughASymbolicLink) {
    const ScanConfig data{"/yr", "/rules", {}, "/out"};
    const std::string saved = to_platform_newlines(test::config_text(data));
    // The real file lives in a second folder, so entries_in_dir() sees the link alone and would
    // show a ".bad" put beside the link by mistake.
    test::TempDir elsewhere;
    const std::string real = elsewhere.file("real.json");

    struct Case {
        const char* name;
        std::optional<std::string> real_bytes;  // nothing: the link dangles
        bool kept_beside_real;                  // real.json.bad holds the old bytes
    };
    // With the link dangling, the save has to create the file it names. With a broken file, the
    // old bytes are kept next to the real file, not next to the link.
    const Case cases[] = {
        {"good file", R"({"yr_path": "/old"})", false},
        {"broken file", "{broken", true},
        {"dangling link", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link itself and not the file it leads to, so the real file and its ".bad"
        // are removed separately.
        fs::remove(path());
        fs::remove(real);
        fs::remove(real + ".bad");
        if (c.real_bytes) write_bytes(real, *c.real_bytes);
        fs::create_symlink(real, path());
        test::save_config(path(), data);
        EXPECT_TRUE(fs::is_symlink(path()));
        EXPECT_EQ(fs::read_symlink(path()), fs::path(real));
        EXPECT_EQ(read_bytes(real), saved);
        EXPECT_EQ(fs::exists(real + ".bad"), c.kept_beside_real);
        if (c.kept_beside_real) {
            EXPECT_EQ(read_bytes(real + ".bad"), *c.real_bytes);
        }
        EXPECT_EQ(entries_in_dir(), 1u) << "only the link";
    }

    fs::remove(path());
    fs::create_symlink("/dev/zero", path());
    test::save_config(path(), data);
    // symlink_status does not follow links, so a link still standing here would not pass as a
    // regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path())));
    EXPECT_EQ(read_bytes(path()), saved);
    // It is the link that was moved: the ".bad" still points to the device, and nothing was read
    // from it or written to it.
    EXPECT_EQ(fs::read_symlink(path() + ".bad"), fs::path("/dev/zero"));

    // A FIFO in the file's place is moved aside the same way.
    fs::remove(path());
    // The ".bad" link from the step before is still there, so this move has to replace it. is_fifo
    // follows links, and the old one leads to a device, so it could not pass for the FIFO.
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    test::save_config(path(), data);
    EXPECT_EQ(read_bytes(path()), saved);
    EXPECT_TRUE(fs::is_fifo(path() + ".bad"));
}
#endif

// Compares the whole text, so the order of the keys, the indent of two spaces and the missing line
// break at the end are all fixed. Changing one of them changes the file users already have.
TEST(ConfigSerialize, ExactText) {
    struct Case {
        const char* name;
        ScanConfig data;
        std::string text;
    };
    // The options are left at their defaults in these cases, and the text then has no "options"
    // key.
    const Case cases[] = {
        {"one target",
         {"C:/tools/yr.exe", "C:/rules", {"D:/"}, "C:/reports"},
         "{\n"
         "  \"yr_path\": \"C:/tools/yr.exe\",\n"
         "  \"yara_path\": \"C:/rules\",\n"
         "  \"targets\": [\n"
         "    \"D:/\"\n"
         "  ],\n"
         "  \"output_dir\": \"C:/reports\"\n"
         "}"},
        {"two targets, empty strings",
         {"", "", {"/a", "/b"}, ""},
         "{\n"
         "  \"yr_path\": \"\",\n"
         "  \"yara_path\": \"\",\n"
         "  \"targets\": [\n"
         "    \"/a\",\n"
         "    \"/b\"\n"
         "  ],\n"
         "  \"output_dir\": \"\"\n"
         "}"},
        {"empty targets on the key's line",
         {"/yr", "/rules", {}, "/out"},
         "{\n"
         "  \"yr_path\": \"/yr\",\n"
         "  \"yara_path\": \"/rules\",\n"
         "  \"targets\": [],\n"
         "  \"output_dir\": \"/out\"\n"
         "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::config_text(c.data), c.text);
    }
}

TEST(ConfigSerialize, EscapesAndNothingElse) {
    struct Case {
        // The value as held in memory; `written` is what must stand between the quotes in the
        // file.
        std::string raw;
        std::string written;
    };
    const Case cases[] = {
        {"C:\\tools\\yr.exe", R"(C:\\tools\\yr.exe)"},
        {"say \"hi\"", R"(say \"hi\")"},
        {"\b\f\n\r\t", R"(\b\f\n\r\t)"},
        {std::string("\0\x01\x0b\x1a\x1f", 5), R"(\u0000\u0001\u000b\u001a\u001f)"},
        {"a/b\x7f", "a/b\x7f"},  // solidus and DEL as themselves
        {" ~", " ~"},            // first and last printable ASCII
        {"C:/M\xC3\xBCller/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80",
         "C:/M\xC3\xBCller/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80"},
        {"\xC2\x80\xE2\x80\xA8", "\xC2\x80\xE2\x80\xA8"},  // C1 control and U+2028 unescaped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // The same text goes in as a plain field and as a list element, since both must be escaped
        // alike.
        const ScanConfig data{c.raw, "", {c.raw}, ""};
        const std::string text = test::config_text(data);
        // The search includes the quotes and what follows them, so a value with something extra
        // before or after it is not found.
        EXPECT_NE(text.find("\"yr_path\": \"" + c.written + "\",\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n    \"" + c.written + "\"\n"), std::string::npos) << text;
    }
}

TEST_F(ConfigStoreTest, SavedFileUsesThePlatformLineSeparator) {
    const ScanConfig data{"C:/tools/yr.exe", "C:/rules", {"D:/"}, "C:/reports"};
    const std::string text = test::config_text(data);

    // The style is passed in, so both kinds of line break are tested on whichever platform runs
    // this. The POSIX file equals config_text() unchanged, which means that text uses LF.
    test::save_config(path("posix.json"), data, PathStyle::posix);
    EXPECT_EQ(read_bytes(path("posix.json")), text);

    test::save_config(path("windows.json"), data, PathStyle::windows);
    EXPECT_EQ(read_bytes(path("windows.json")),
              "{\r\n"
              "  \"yr_path\": \"C:/tools/yr.exe\",\r\n"
              "  \"yara_path\": \"C:/rules\",\r\n"
              "  \"targets\": [\r\n"
              "    \"D:/\"\r\n"
              "  ],\r\n"
              "  \"output_dir\": \"C:/reports\"\r\n"
              "}");
}

TEST_F(ConfigStoreTest, SaveThenLoadGivesTheSameChoices) {
    // The second case holds CR and LF inside a value: they are stored as escapes, so turning line
    // breaks into CR LF does not touch them. The third has an empty target and the same target
    // twice; neither is dropped or merged.
    const ScanConfig cases[] = {
        {"C:\\tools\\yr.exe", "C:/rules/\"q\"", {"D:\\", "\\\\server\\share", "E:/"}, "C:\\out"},
        {std::string("\x01\x1f\x7f\b\f\n\r\t", 8), "/r\xC3\xA9gles", {}, "/\xF0\x9F\x98\x80"},
        {"", "", {"", "/same", "/same"}, ""},
    };
    for (const auto& data : cases) {
        SCOPED_TRACE(data.yr_path);
        // Both styles must load alike, as line breaks between tokens are only white space to JSON.
        // Each save here replaces the file of the round before.
        for (const PathStyle style : {PathStyle::posix, PathStyle::windows}) {
            test::save_config(path(), data, style);
            EXPECT_EQ(test::load_config(path()), data);
        }
    }
}

// The writer and the reader share one cap, so whatever is written reads back: a long list
// survives a restart, and a record over the cap is refused as a failed save, before the
// old file is touched. The cap counts the bytes as stored, CR LF included.
TEST_F(ConfigStoreTest, WhatIsWrittenReadsBackAndARecordOverTheCapIsRefused) {
    ScanConfig many{"/usr/bin/yr", "/rules", {}, "/reports"};
    for (int i = 0; i < 100'000; ++i)
        many.targets.push_back("/srv/share/department/" + std::to_string(i) +
                               "/a folder with a long name, as file servers have them");
    // A record of exactly `stored` bytes on disk in `style`, by the length of one field.
    const auto record_of = [](std::size_t stored, PathStyle style) {
        // yr_path starts empty, so `base` is the size of everything else. Each 'y' then adds one
        // byte in either style, as it needs no escape and holds no line break.
        ScanConfig data{"", "/rules", {"/t"}, "/out"};
        const std::string text = test::config_text(data);
        const std::size_t base = to_platform_newlines(text, style).size();
        // `stored` must be at least `base`, as the subtraction is unsigned and would wrap. The
        // rest of the record is 97 bytes with LF and, having seven line breaks, 104 with CR LF.
        // For 4096 bytes that leaves 3999 or 3992 letters.
        data.yr_path.assign(stored - base, 'y');
        return data;
    };
    // read_back asks for a size within the cap, written_at_cap for exactly the cap, and refused
    // for a failure that leaves the old file as it was.
    enum class Expect { read_back, written_at_cap, refused };
    struct Case {
        const char* name;
        // Built anew for each style, because the length of yr_path that reaches a given size
        // depends on the line breaks.
        std::function<ScanConfig(PathStyle)> data;
        Expect expect;
        std::vector<PathStyle> styles;
        std::size_t cap;
    };
    // A file exactly at the cap reads back (see OnlyARegularFileUpToTheCapIsRead); here the
    // writer must take it, to the byte, and refuse one byte more. The long list against the
    // real cap; the edges against a small one, as the same code counts both.
    const Case cases[] = {
        {"100,000 targets",
         [&](PathStyle) { return many; },
         Expect::read_back,
         {native_path_style()},
         MAX_CONFIG_BYTES},
        // CR LF: each line break counts two bytes.
        {"at the cap",
         [&](PathStyle s) { return record_of(kSmallCap, s); },
         Expect::written_at_cap,
         {PathStyle::windows, PathStyle::posix},
         kSmallCap},
        {"one byte over",
         [&](PathStyle s) { return record_of(kSmallCap + 1, s); },
         Expect::refused,
         {PathStyle::posix, PathStyle::windows},
         kSmallCap},
    };
    const ScanConfig old{"/old", "", {}, ""};
    for (const auto& c : cases) {
        for (const PathStyle style : c.styles) {
            SCOPED_TRACE(std::string(c.name) + (style == PathStyle::windows ? ", CR LF" : ""));
            const ScanConfig data = c.data(style);
            // Every round starts from a good old file: it gives no cause for a ".bad", and a
            // refused write can be shown to have left it in place.
            ASSERT_EQ(test::write_config(path(), old, style), "");
            ::testing::internal::CaptureStdout();
            const ConfigWrite write = ConfigStore::write(path(), data, style, c.cap);
            // ConfigStore::write reports through its result and prints nothing, even when it
            // refuses.
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(write.kept_as, "");
            if (c.expect == Expect::read_back) {
                EXPECT_EQ(write.failure, "");
                EXPECT_LE(fs::file_size(path()), c.cap);
                // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both records on failure,
                // here with 100,000 targets each.
                EXPECT_TRUE(test::load_config(path(), c.cap) == data) << "did not read back";
            } else if (c.expect == Expect::written_at_cap) {
                EXPECT_EQ(write.failure, "");
                EXPECT_EQ(fs::file_size(path()), c.cap);
                EXPECT_TRUE(test::load_config(path(), c.cap) == data) << "did not read back";
            } else {
                // The message names the size the record would have had. cap + 1 is right only
                // because the refused case is exactly one byte over: 4097 for a cap of 4096.
                EXPECT_NE(write.failure.find(std::to_string(c.cap + 1) + " bytes"),
                          std::string::npos)
                    << write.failure;
                EXPECT_TRUE(write.failure.ends_with(": " + path())) << write.failure;
                EXPECT_EQ(test::load_config(path(), c.cap), old) << "the old file was touched";
            }
            EXPECT_EQ(entries_in_dir(), 1u) << "a temporary or .bad file was left";
        }
    }
}

TEST_F(ConfigStoreTest, SaveReplacesWholeFileAndLeavesNothingBehind) {
    // A longer old file: nothing of its old value may be left at the end. Its key of a newer
    // version stays, after this version's own.
    write_bytes(path(), R"({"theme": "dark", "yr_path": ")" + std::string(4096, 'x') + "\"}");
    const ScanConfig data{"/yr", "/rules", {"/t"}, "/out"};
    ::testing::internal::CaptureStdout();
    test::save_config(path(), data);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    std::string expected = test::config_text(data);
    // The text ends in a line break and a brace. Inserting two characters before the end puts the
    // comma right after the output_dir value and the kept key on a line of its own. `data` was
    // never loaded from this file, so the key can only come from the old file at the path.
    expected.insert(expected.size() - 2, ",\n  \"theme\": \"dark\"");
    EXPECT_EQ(read_bytes(path()), to_platform_newlines(expected));
    EXPECT_EQ(entries_in_dir(), 1u) << "a temporary file was left behind";
}

TEST_F(ConfigStoreTest, FailedSavePrintsOneLineAndChangesNothing) {
    const ScanConfig data{"/yr", "/rules", {"/t"}, "/out"};
    struct Case {
        const char* name;
        std::string target;
    };
    fs::create_directories(dir_ / "taken" / "child");  // a non-empty folder can't be replaced
    const Case cases[] = {
        {"missing folder", path("no_such_folder/qvr_yara_x_config.json")},
        {"folder in the way", path("taken")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        test::save_config(c.target, data);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        const std::string prefix = "[!] Config save failed: ";
        ASSERT_TRUE(printed.starts_with(prefix)) << printed;
        // The 1 is the final line break, so at least one character of a reason must follow the
        // prefix.
        EXPECT_GT(printed.size(), prefix.size() + 1) << "the reason is missing";
        // The first line break must also be the last character; a reason spread over several lines
        // would fail.
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "not exactly one line: " << printed;
    }
    // A save does not create missing folders; it reports the failure instead.
    EXPECT_FALSE(fs::exists(dir_ / "no_such_folder"));
    EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "child"));
    // Only the "taken" folder made above remains.
    EXPECT_EQ(entries_in_dir(), 1u) << "a temporary file was left behind";
}

TEST_F(ConfigStoreTest, InvalidUtf8CannotBeSavedAndKeepsTheOldFile) {
    const ScanConfig good{"/yr", "/rules", {}, "/out"};
    test::save_config(path(), good);
    ::testing::internal::CaptureStdout();
    // A lone FC byte is not valid UTF-8, so there is no correct JSON text for this path. The save
    // fails as a whole instead of storing a changed name.
    test::save_config(path(), ScanConfig{"/m\xFCll", "", {}, ""});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printed.starts_with("[!] Config save failed: ")) << printed;
    EXPECT_EQ(test::load_config(path()), good);
}

}  // namespace
}  // namespace qvr

namespace qvr {
namespace {

// Filled-in options for the round trip. An option added to ScanOptions needs a value here that
// differs from its default, or losing it on save or load would go unnoticed.
ScanOptions every_option() {
    ScanOptions o;
    o.exclusions = {"**/dist-packages/**", "*.iso"};
    o.skip_larger = 52428800;
    o.timeout_seconds = 600;
    o.threads = 4;
    o.cpu_limit = 50;
    o.path_as_namespace = true;
    // The quote and the line break inside this value have to survive escaping. The integer
    // variable carries its value as text too.
    o.defines = {{"filename", ExternalVariable::Type::text, "a\"b\nc"},
                 {"n", ExternalVariable::Type::integer, "3"}};
    o.ignore_invalid_rules = true;
    o.disabled_warnings = {"all"};
    o.relaxed_re_syntax = true;
    return o;
}

// A file of the version before the options: it loads as it did, and a save without options
// writes it as it was.
TEST_F(ConfigStoreTest, AFileOfThePreviousVersionLoadsAndSavesAsBefore) {
    const std::string previous =
        "{\n  \"yr_path\": \"/yr\",\n  \"yara_path\": \"/rules\",\n  \"targets\": [\n    \"/t\"\n"
        "  ],\n  \"output_dir\": \"/out\"\n}";
    write_bytes(path(), to_platform_newlines(previous));
    const ConfigRead read = ConfigStore::read(path());
    ASSERT_TRUE(read.config);
    // With no "options" in the file, the options are those of a default ScanOptions.
    EXPECT_EQ(*read.config, (ScanConfig{"/yr", "/rules", {"/t"}, "/out", {}}));
    EXPECT_TRUE(read.refused.empty());
    test::save_config(path(), *read.config);
    // Byte for byte the same, so no empty "options" key may appear when nothing is set.
    EXPECT_EQ(read_bytes(path()), to_platform_newlines(previous));
}

// A newer version's file: the options this version knows are read, the keys it does not
// know (at the top and among the options) are written back after its own on save.
TEST_F(ConfigStoreTest, ANewerVersionsKeysAreKeptOnSave) {
    write_bytes(path(), R"({"yr_path": "/yr", "theme": {"accent": "red"},
        "options": {"threads": 2, "gpu": true, "exclusions": ["*.iso"]},
        "targets": [], "history": [1, 2]})");
    ScanConfig config = test::load_config(path());
    EXPECT_EQ(config.options.threads, 2u);
    EXPECT_EQ(config.options.exclusions, std::vector<std::string>{"*.iso"});
    // Changes a known option and a known key, so the save must mix new values with the unknown
    // keys it takes from the file on disk.
    config.options.threads = 8;
    config.targets = {"/t"};
    test::save_config(path(), config);

    // Parsed as ordered_json because the plain json type sorts its keys and would hide the order
    // checked below.
    const auto saved = nlohmann::ordered_json::parse(read_bytes(path()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : saved.items()) keys.push_back(key);
    // This version's keys come first, in their fixed order and even where the old file lacked
    // them; the unknown ones follow in the order the file had them.
    EXPECT_EQ(keys, (std::vector<std::string>{"yr_path", "yara_path", "targets", "output_dir",
                                              "options", "theme", "history"}));
    EXPECT_EQ(saved["theme"]["accent"], "red");
    EXPECT_EQ(saved["history"], nlohmann::ordered_json::parse("[1, 2]"));
    EXPECT_EQ(saved["options"]["threads"], 8);
    EXPECT_EQ(saved["options"]["gpu"], true);
    EXPECT_EQ(test::load_config(path()), config);

    // With no option set, the newer option still stands alone under "options".
    config.options = {};
    // "threads" and "exclusions" must be gone from the file now. Only keys this version does not
    // know are taken over from the old one; carrying over known ones would bring back options the
    // user has cleared.
    test::save_config(path(), config);
    EXPECT_EQ(nlohmann::ordered_json::parse(read_bytes(path()))["options"],
              nlohmann::ordered_json::parse(R"({"gpu": true})"));
}

TEST_F(ConfigStoreTest, EveryOptionReadsBackAndAWrongTypeIsNamed) {
    ScanConfig config{"/yr", "/rules", {"/t"}, "/out", every_option()};
    test::save_config(path(), config);
    EXPECT_EQ(test::load_config(path()), config);

    // Only cpu_limit, the first exclusion and the first variable are usable here; the second
    // variable has an unknown type and no value.
    write_bytes(path(), R"({"options": {"threads": "four", "skip_larger": -1, "cpu_limit": 50,
        "path_as_namespace": "yes", "exclusions": ["*.iso", 7],
        "defines": [{"name": "a", "type": "text", "value": "x"}, {"name": "b", "type": "list"}]}})");
    const ConfigRead read = ConfigStore::read(path());
    ASSERT_TRUE(read.config);
    EXPECT_EQ(read.config->options.cpu_limit, 50u);
    // A refused number leaves the option unset; it does not become 0.
    EXPECT_FALSE(read.config->options.threads);
    EXPECT_EQ(read.config->options.exclusions, std::vector<std::string>{"*.iso"});
    ASSERT_EQ(read.config->options.defines.size(), 1u);
    // The order is compared as well, and it is not the file's: "threads" stands first there, but
    // its message comes after those for "exclusions" and "skip_larger".
    EXPECT_EQ(read.refused,
              (std::vector<std::string>{"options.exclusions[1]: not text",
                                        "options.skip_larger: not a whole number of 0 or more",
                                        "options.threads: not a whole number of 0 or more",
                                        "options.path_as_namespace: not true or false",
                                        "options.defines[1]: not a variable (name, type "
                                        "text|integer|number|boolean, value)"}));
}

}  // namespace
}  // namespace qvr
