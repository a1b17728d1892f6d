/*
 * Tests how the app's data root is chosen from `DATA_ROOT_VARIABLE`, `XDG_DATA_HOME` and `HOME`,
 * how a relative root is resolved against the working folder, and that the AppData and Caches
 * folders are created with owner-only permissions. They also check that the exclude-from-backup
 * flag can be set, survives a rename and can be cleared, whether or not extended attributes are
 * refused. Each case sets its variables through `ScopedEnv` objects that last only for that case.
 */
#include "host/base/AppFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "testsupport/HostFixture.h"

namespace host::base {
namespace {

namespace fs = std::filesystem;

using testsupport::ScopedEnv;

class AppFoldersTest : public testsupport::HostTest {
protected:
    // Writes one byte so that a real file exists for the flag tests.
    std::string makeFile(const std::string& name) {
        std::string path = m_dir + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }

    // A fresh temporary folder from the fixture, shared by the helpers and cases of one test.
    const std::string m_dir = env.temp().path();
};

TEST_F(AppFoldersTest, DataRootFollowsTheVariablesInOrder) {
    // The rows show the order of the variables: an empty root falls through as if unset, a
    // relative XDG path is passed over for `HOME`, and with none set the root is the empty string.
    struct Case {
        const char* root;
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/r", "/x", "/h", "/r"},
        {"", "/x", "/h", "/x/tessel"},
        {nullptr, "/x", "/h", "/x/tessel"},
        {nullptr, "relative", "/h", "/h/.local/share/tessel"},
        {nullptr, nullptr, "/h", "/h/.local/share/tessel"},
        {nullptr, nullptr, nullptr, ""},
    };
    // The `ScopedEnv` objects end with each iteration, so no row sees the previous row's
    // variables.
    for (const Case& c : cases) {
        ScopedEnv root(DATA_ROOT_VARIABLE, c.root);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        // A null variable is printed as "-" so a failing row can be identified.
        EXPECT_EQ(dataRoot(), c.expected) << (c.root ? c.root : "-") << " " << (c.xdg ? c.xdg : "-");
    }
}

// A relative root is the folder it names from the working folder, so that every path built on it
// (a cached file's URL among them) is absolute.
TEST_F(AppFoldersTest, RelativeRootIsTakenFromTheWorkingFolder) {
    fs::create_directories(m_dir + "/work/here");
    const fs::path previous = fs::current_path();
    fs::current_path(m_dir + "/work/here");
    const std::string here = fs::current_path().string();
    const std::string work = fs::path(here).parent_path().string();
    // A relative root is normalised lexically: a trailing slash and "." disappear and ".." climbs
    // a level. An absolute root is returned exactly as given.
    const struct {
        const char* root;
        std::string expected;
    } cases[] = {
        {"data", here + "/data"},
        {"./data/", here + "/data"},
        {"data/../other", here + "/other"},
        {"../data", work + "/data"},
        {".", here},
        {"/abs/./root/", "/abs/./root/"},
    };
    for (const auto& c : cases) {
        ScopedEnv root(DATA_ROOT_VARIABLE, c.root);
        EXPECT_EQ(dataRoot(), c.expected) << c.root;
    }
    ScopedEnv root(DATA_ROOT_VARIABLE, "data");
    const std::string caches = cachesFolder();
    // The working folder is restored before any check, so later tests never run from the changed
    // folder.
    fs::current_path(previous);
    EXPECT_EQ(caches, here + "/data/Caches");
    // `cachesFolder` creates the folder as well as naming it.
    EXPECT_TRUE(fs::is_directory(caches));
}

TEST_F(AppFoldersTest, FoldersAreCreatedPrivateUnderTheRoot) {
    // The trailing slash in the root must not produce a doubled slash in the folders built on it.
    ScopedEnv root(DATA_ROOT_VARIABLE, (m_dir + "/deep/root/").c_str());
    EXPECT_EQ(appDataFolder(), m_dir + "/deep/root/AppData");
    EXPECT_EQ(cachesFolder(), m_dir + "/deep/root/Caches");
    // Every folder created on the way to the root, not only the last ones, must have mode 0700.
    for (const char* folder : {"/deep", "/deep/root", "/deep/root/AppData", "/deep/root/Caches"}) {
        struct stat info {};
        ASSERT_EQ(::stat((m_dir + folder).c_str(), &info), 0) << folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(AppFoldersTest, NoRootGivesNoFolders) {
    ScopedEnv root(DATA_ROOT_VARIABLE, nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(appDataFolder(), "");
    EXPECT_EQ(cachesFolder(), "");
}

TEST_F(AppFoldersTest, ExcludeFlagIsRecordedAndFollowsTheFile) {
    // Both passes expect the same results, so the flag must work whether or not extended
    // attributes are refused.
    for (bool refuse : {false, true}) {
        refuseExtendedAttributes(refuse);
        std::string path = makeFile(refuse ? "refused" : "accepted");
        std::string error;
        EXPECT_FALSE(isExcludedFromBackup(path));
        ASSERT_TRUE(setExcludedFromBackup(path, true, error)) << error;
        EXPECT_TRUE(isExcludedFromBackup(path));
        // After a rename, the flag must still be read at the new path, showing it belongs to the
        // file and not to its name.
        ASSERT_EQ(std::rename(path.c_str(), (path + ".moved").c_str()), 0);
        EXPECT_TRUE(isExcludedFromBackup(path + ".moved"));
        ASSERT_TRUE(setExcludedFromBackup(path + ".moved", false, error));
        EXPECT_FALSE(isExcludedFromBackup(path + ".moved"));
    }
}

TEST_F(AppFoldersTest, MissingFileCannotBeMarked) {
    std::string error;
    EXPECT_FALSE(setExcludedFromBackup(m_dir + "/missing", true, error));
    // The error text is the system message for a missing file.
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(isExcludedFromBackup(m_dir + "/missing"));
}

} // namespace
} // namespace host::base
