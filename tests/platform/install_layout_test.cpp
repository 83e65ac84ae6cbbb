/*
 * Checks how install_layout chooses the data folder, given the folder of the program. Each table
 * row builds a real directory tree under a fresh temporary root, puts logo files or folders of
 * that name into it, and compares the chosen folder and the installed flag with the row.
 */
#include "platform/install_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs_path.h"
#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;

// Each case lays out <root>/bin and <root>/share/qvr_v2; `logo_at` lists where a logo file
// lies ("bin", "share") and `folder_at` where a folder of the logo's name stands instead.
struct LayoutCase {
    const char* name;
    std::vector<const char*> logo_at;
    std::vector<const char*> folder_at;
    const char* expected_dir;  // "bin" or "share"
    bool installed;
};

TEST(InstallLayout, FindsTheLogoBesideTheProgramFirstThenInThePrefixDataFolder) {
    const LayoutCase cases[] = {
        {"portable folder", {"bin"}, {}, "bin", false},
        {"installed under a prefix", {"share"}, {}, "share", true},
        {"a copy beside the program wins", {"bin", "share"}, {}, "bin", false},
        {"no logo anywhere", {}, {}, "bin", false},
        {"a folder is no logo", {}, {"share"}, "bin", false},
    };
    for (const LayoutCase& c : cases) {
        test::TempDir root;
        const fs::path bin = root.path() / "bin";
        const fs::path share = root.path() / "share" / "qvr_v2";
        fs::create_directories(bin);
        fs::create_directories(share);
        // Turns a table word into a folder. The std::string makes this a comparison of text; two
        // const char* would compare addresses.
        const auto place = [&](const char* where) {
            return where == std::string("bin") ? bin : share;
        };
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // install_layout looks.
        for (const char* where : c.logo_at) std::ofstream(place(where) / LOGO_FILE_NAME) << "png";
        for (const char* where : c.folder_at) fs::create_directory(place(where) / LOGO_FILE_NAME);

        const InstallLayout layout = install_layout(to_utf8(bin));
        // Compared as paths, so on Windows either kind of slash matches.
        EXPECT_EQ(fs::path(layout.data_dir), place(c.expected_dir)) << c.name;
        EXPECT_EQ(layout.installed, c.installed) << c.name;
    }
}

}  // namespace
}  // namespace qvr
