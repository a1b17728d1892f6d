/*
 * Checks how initialize and initDefaultPaths set the app-data and cache roots from the data-root
 * environment variable. The fixture saves both roots in SetUp and restores them in TearDown,
 * resetting the default paths each time, so no test leaks its folders into the next.
 */
#include <gtest/gtest.h>

#include "core/Core.h"
#include "host/base/AppFolders.h"
#include "io/FileSystem.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

namespace kcs::core {
namespace {

class StartupTest : public testing::Test {
protected:
    void SetUp() override {
        detail::resetDefaultPathsForTesting();
        m_appDataRoot = io::AppDataFileSystem::getRootPath();
        m_cacheRoot = io::CacheFileSystem::getRootPath();
    }
    void TearDown() override {
        io::AppDataFileSystem::setRootPath(m_appDataRoot);
        io::CacheFileSystem::setRootPath(m_cacheRoot);
        detail::resetDefaultPathsForTesting();
    }

    testsupport::TempDir m_dir;
    // Declared after m_dir, so the temporary directory exists before the variable is pointed at it
    // and outlives the restored environment.
    testsupport::ScopedEnv m_dataRoot{host::base::DATA_ROOT_VARIABLE, m_dir.path().c_str()};
    testsupport::LogCapture m_log;
    std::string m_appDataRoot;
    std::string m_cacheRoot;
};

// The first call puts AppData under the data root and Caches, with a trailing slash, beside it.
// The second call still logs its names, but it leaves the moved AppData root and the cache root
// untouched.
TEST_F(StartupTest, EveryCallLogsButOnlyTheFirstSetsTheFolders) {
    initialize("", "");
    EXPECT_EQ(io::AppDataFileSystem::getRootPath(), m_dir.path() + "/AppData");
    EXPECT_EQ(io::CacheFileSystem::getRootPath(), m_dir.path() + "/Caches/");

    io::AppDataFileSystem::setRootPath(m_dir.file("moved"));
    initialize("Publisher", "Product");
    EXPECT_EQ(io::AppDataFileSystem::getRootPath(), m_dir.file("moved"));
    EXPECT_EQ(io::CacheFileSystem::getRootPath(), m_dir.path() + "/Caches/");

    EXPECT_EQ(m_log.lines(),
              (std::vector<std::string>{
                  "INFO : initDefaultPaths - publisherName :, productName :, absolutePath :",
                  "INFO : initDefaultPaths - publisherName :Publisher, productName :Product, absolutePath :"}));
}

// With the data root, XDG_DATA_HOME and HOME all unset, initDefaultPaths only logs. The roots set
// beforehand stay, and the given absolutePath "/c" is not taken as a root.
TEST_F(StartupTest, WithoutADataRootTheFoldersStayAsTheyWere) {
    testsupport::ScopedEnv noRoot(host::base::DATA_ROOT_VARIABLE, nullptr);
    testsupport::ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    testsupport::ScopedEnv noHome("HOME", nullptr);
    io::AppDataFileSystem::setRootPath(m_dir.file("kept"));
    io::CacheFileSystem::setRootPath(m_dir.file("cache/"));
    initDefaultPaths(PathParameters{"a", "b", "/c"});
    EXPECT_EQ(io::AppDataFileSystem::getRootPath(), m_dir.file("kept"));
    EXPECT_EQ(io::CacheFileSystem::getRootPath(), m_dir.file("cache/"));
    EXPECT_EQ(m_log.lines(),
              std::vector<std::string>{"INFO : initDefaultPaths - publisherName :a, productName :b, absolutePath :/c"});
}

} // namespace
} // namespace kcs::core
