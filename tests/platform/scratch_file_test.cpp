#include "platform/scratch_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace qvr {
namespace {

// Points the system's temporary folder at `folder` while it lives.
class TempFolderAt {
  public:
    explicit TempFolderAt(const std::string& folder) {
#ifdef _WIN32
        const char* old = std::getenv("TMP");
        old_ = old ? old : "";
        _putenv_s("TMP", folder.c_str());
#else
        const char* old = std::getenv("TMPDIR");
        old_ = old ? old : "";
        ::setenv("TMPDIR", folder.c_str(), 1);
#endif
    }
    ~TempFolderAt() {
#ifdef _WIN32
        _putenv_s("TMP", old_.c_str());
#else
        if (old_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", old_.c_str(), 1);
        }
#endif
    }
    TempFolderAt(const TempFolderAt&) = delete;
    TempFolderAt& operator=(const TempFolderAt&) = delete;

  private:
    std::string old_;
};

// What is written reads back at its offsets, and the file leaves nothing behind (on POSIX it
// has no name even while it is open).
TEST(ScratchFile, ReadsBackWhatWasWrittenAndLeavesNothing) {
    test::TempDir folder;
    {
        const TempFolderAt redirect(folder.str());
        const std::unique_ptr<ScratchFile> file = ScratchFile::create();
        ASSERT_NE(file, nullptr);
        const std::string first(5000, 'a');
        const std::string second = "second piece";
        ASSERT_TRUE(file->write(0, first.data(), first.size()));
        ASSERT_TRUE(file->write(first.size(), second.data(), second.size()));
        std::string back(second.size() + 2, '\0');
        ASSERT_TRUE(file->read(first.size() - 2, back.data(), back.size()));
        EXPECT_EQ(back, "aa" + second);
        EXPECT_FALSE(file->read(first.size(), back.data(), back.size()))
            << "a read past what was written must fail";
#ifndef _WIN32
        EXPECT_EQ(folder.entries(), 0u) << "the scratch file has a name";
#endif
    }
    EXPECT_EQ(folder.entries(), 0u) << "the scratch file was left behind";
}

}  // namespace
}  // namespace qvr
