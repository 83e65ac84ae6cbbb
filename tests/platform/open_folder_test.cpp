// The POSIX folder opener, with a stand-in opener first on PATH that records its arguments.

#include "platform/open_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "deadline.h"
#include "platform/text_file.h"
#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// PATH set to `value` for the life of the object.
class ScopedPath {
  public:
    explicit ScopedPath(const std::string& value) {
        const char* old = std::getenv("PATH");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() {
        if (had_) {
            ::setenv("PATH", old_.c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

  private:
    bool had_ = false;
    std::string old_;
};

// Children of this process, zombies included, from /proc.
int children_of_this_process() {
    int count = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        std::istringstream rest(stat.substr(stat.rfind(')') + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        if (ppid == self) ++count;
    }
    return count;
}

TEST(OpenFolder, StartsTheOpenerWithThePathAloneWithoutAShellNorWaitingNorAZombie) {
    test::TempDir dir;
    const fs::path bin = dir.path() / "bin";
    fs::create_directory(bin);
    const std::string log = dir.file("opener.log");
    const std::string go = dir.file("go");
    // Holds until the test says go: open_folder returning first shows it doesn't wait.
    const std::string opener =
        test::write_file(dir, "bin/" + std::string(kOpener),
                         "#!/bin/sh\n"
                         "while [ ! -e '" +
                             go +
                             "' ]; do sleep 0.02; done\n"
                             "printf '%s\\n' \"$#\" \"$1\" > '" +
                             log + ".part' && mv '" + log + ".part' '" + log + "'\n");
    ::chmod(opener.c_str(), 0755);

    const std::string folder = dir.file("My Reports $(touch pwned) 'x' \"y\"; *");
    {
        const char* old = std::getenv("PATH");
        ScopedPath path(bin.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin"));
        open_folder(folder);
    }
    test::write_file(dir, "go", "");

    ASSERT_TRUE(test::eventually([&] { return fs::exists(log); })) << "the opener never ran";
    EXPECT_EQ(read_file_bytes(log), "1\n" + folder + "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "pwned")) << "the path went through a shell";
    EXPECT_TRUE(test::eventually([] { return children_of_this_process() == 0; }))
        << "the opener was left as a zombie";
}

TEST(OpenFolder, SaysWhetherTheOpenerStartedAndDidNotGiveUpAtOnce) {
    struct Case {
        const char* name;
        const char* script;  // the opener's shell script; none: no opener on PATH
        bool opened;
    };
    const Case cases[] = {
        {"no opener", nullptr, false},
        {"the opener succeeds", "exit 0", true},
        {"the opener gives up at once (no desktop)", "exit 3", false},
        {"the opener is killed", "kill -9 $$", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        if (c.script != nullptr) {
            const std::string opener =
                test::write_file(dir, kOpener, "#!/bin/sh\n" + std::string(c.script) + "\n");
            ::chmod(opener.c_str(), 0755);
        }
        ScopedPath path(dir.str());  // the scripts use shell built-ins only
        // Watched long enough for a busy machine: each script ends by itself at once.
        EXPECT_EQ(open_folder(dir.str(), std::chrono::milliseconds(30000)), c.opened);
        EXPECT_TRUE(test::eventually([] { return children_of_this_process() == 0; }));
    }
}

}  // namespace
}  // namespace qvr
