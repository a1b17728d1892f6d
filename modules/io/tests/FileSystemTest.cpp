#include "io/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Support.h"
#include "host/base/AppFolders.h"
#include "io/AppDataStream.h"
#include "io/IOException.h"

namespace io {
namespace {

namespace fs = std::filesystem;

class FileSystemTest : public test::TempDirTest {
protected:
    static void write(OutputStream& stream, const std::string& bytes) {
        stream.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

TEST_F(FileSystemTest, AbspathPlacesPathsUnderTheRoot) {
    struct Case {
        const char* root;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/docs", "tessel.registry", "/docs/tessel.registry"},
        {"/docs", "/docs/a", "/docs/a"},
        {"/docs", "/docs", "/docs"},
        {"/docs", "/docsX/a", "/docs/docsX/a"},
        {"/docs", "/other/x", "/docs/other/x"},
        {"/docs", "a/./b\\c", "/docs/a/b/c"},
        {"/docs", "", "/docs/"},
        {"/caches/", "x", "/caches/x"},
        {"/caches/", "/caches/x", "/caches/x"},
        {".", "x", "x"},
        {".", "/x", "x"},
    };
    for (const Case& c : cases) {
        AppDataFileSystem::setRootPath(c.root);
        CacheFileSystem::setRootPath(c.root);
        EXPECT_EQ(AppDataFileSystem::abspath(c.path), c.expected) << c.root << " " << c.path;
        EXPECT_EQ(CacheFileSystem::abspath(c.path), c.expected) << c.root << " " << c.path;
    }
}

TEST_F(FileSystemTest, AbspathRefusesPathsThatLeaveTheRoot) {
    AppDataFileSystem::setRootPath("/docs");
    CacheFileSystem::setRootPath("/docs");
    for (const char* path : {"..", "../x", "a/../../x", "a/..", "a\\..\\b", "/docs/../etc", "/docs/a/../b"}) {
        const std::string message = "Path '" + std::string(path) + "' is outside the root '/docs'";
        EXPECT_EQ(THROWN_MESSAGE(IOException, AppDataFileSystem::abspath(path)), message);
        EXPECT_EQ(THROWN_MESSAGE(IOException, CacheFileSystem::abspath(path)), message);
    }
    // The system would read a path only up to its first zero byte: such a path is refused whole.
    EXPECT_THROW(AppDataFileSystem::abspath(std::string("//..\0/x", 7)), IOException);
    EXPECT_THROW(CacheFileSystem::abspath(std::string("a\0b", 3)), IOException);

    AppDataFileSystem::setRootPath("");
    EXPECT_EQ(
        THROWN_MESSAGE(IOException, AppDataFileSystem::abspath("x")),
        "AppDataFileSystem::abspath() not supported; application data is not accessible through the file "
        "system");
}

TEST_F(FileSystemTest, RootsDefaultToTheHostsFoldersUnderTheDataRoot) {
    const std::string dataRoot = env.dataRoot();
    EXPECT_EQ(AppDataFileSystem::getRootPath(), dataRoot + "/AppData");
    EXPECT_EQ(CacheFileSystem::getRootPath(), dataRoot + "/Caches/");
    EXPECT_TRUE(fs::is_directory(dataRoot + "/AppData"));
    EXPECT_EQ(AppDataFileSystem::abspath("tessel.registry"), dataRoot + "/AppData/tessel.registry");

    // With no data root at all, the roots fall back to the working directory.
    resetRootsForTesting();
    env.setEnv(host::base::DATA_ROOT_VARIABLE, nullptr);
    env.setEnv("XDG_DATA_HOME", nullptr);
    env.setEnv("HOME", nullptr);
    EXPECT_EQ(AppDataFileSystem::getRootPath(), ".");
    EXPECT_EQ(CacheFileSystem::getRootPath(), "Tessel-Cache/");
    AppDataFileSystem::setRootPath("/docs");
    EXPECT_EQ(CacheFileSystem::getRootPath(), "Tessel-Cache/"); // fixed at first use
    CacheFileSystem::setRootPath("");
    EXPECT_EQ(CacheFileSystem::getRootPath(), "/docs/Tessel-Cache/");
}

// Links inside a root, planted by anything else that can write there, never lead a read or a
// write outside it.
TEST_F(FileSystemTest, LinksNeverLeadOutOfTheRoots) {
    writeFile("outside/file", "outside");
    const std::string root = path("root");
    fs::create_directories(root);
    AppDataFileSystem::setRootPath(root);
    CacheFileSystem::setRootPath(root + "/");
    fs::create_symlink(path("outside"), root + "/escape");        // a folder link out of the root
    fs::create_symlink(path("outside/file"), root + "/link");     // a file link out of the root
    fs::create_symlink(path("outside/file"), root + "/data.tmp"); // named like a temporary file

    for (const char* name : {"escape/file", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(AppDataInputStream{name}, IOException);
        EXPECT_THROW(CacheFileSystem::openInputStream(name), IOException);
        EXPECT_THROW(CacheFileSystem::openOutputStream(name, false), IOException);
    }
    EXPECT_THROW(AppDataOutputStream{"escape/file"}, IOException);
    EXPECT_THROW(AppDataFileSystem::openOutputStream("escape/new", true), IOException);
    EXPECT_THROW(CacheFileSystem::openOutputStream("escape/new", true), IOException);
    EXPECT_THROW(CacheFileSystem::touch("escape/new"), IOException);
    EXPECT_THROW(CacheFileSystem::touchExisting("escape/file"), IOException);
    EXPECT_THROW(CacheFileSystem::remove("escape/file"), IOException);
    EXPECT_THROW(CacheFileSystem::rename("link", "escape/moved"), IOException);
    EXPECT_THROW(CacheFileSystem::createDirectory("escape/a/b", true), IOException);
    EXPECT_THROW(AppDataFileSystem::openOutputStream("escape/a/b/new", true), IOException);
    EXPECT_FALSE(fs::exists(path("outside/a")));
    {
        AppDataOutputStream replacesTheLink("link");
        AppDataOutputStream ignoresTheTemporaryLink("data");
        write(replacesTheLink, "inside");
        write(ignoresTheTemporaryLink, "inside");
    }
    EXPECT_EQ(readFile("outside/file"), "outside");
    EXPECT_FALSE(fs::exists(path("outside/new")));
    EXPECT_FALSE(fs::is_symlink(root + "/link"));
    EXPECT_EQ(readFile("root/link"), "inside");
    EXPECT_EQ(readFile("root/data"), "inside");
}

TEST_F(FileSystemTest, CacheFilesAreExcludedFromBackupAndAppDataFilesAreNot) {
    for (bool refuseAttributes : {false, true}) {
        host::base::refuseExtendedAttributes(refuseAttributes);
        const std::string root = path(refuseAttributes ? "plain" : "xattr");
        AppDataFileSystem::setRootPath(root);
        CacheFileSystem::setRootPath(root + "/cache/");
        {
            lang::Ptr<OutputStream> cached = CacheFileSystem::openOutputStream("sub/file", true);
            write(*cached, "cached");
            lang::Ptr<OutputStream> data = AppDataFileSystem::openOutputStream("sub/data", true);
            write(*data, "data");
        }
        EXPECT_TRUE(host::base::isExcludedFromBackup(root + "/cache/sub/file"));
        EXPECT_FALSE(host::base::isExcludedFromBackup(root + "/sub/data"));
        lang::Ptr<InputStream> in = CacheFileSystem::openInputStream("/sub/file");
        EXPECT_EQ(in->getName(), root + "/cache/sub/file");
        EXPECT_EQ(in->available(), 6u);
    }
}

TEST_F(FileSystemTest, CacheOperationsWorkUnderTheRoot) {
    CacheFileSystem::setRootPath(path("cache"));
    CacheFileSystem::createDirectory("dir", false);
    EXPECT_TRUE(CacheFileSystem::isDirectory("dir"));
    CacheFileSystem::touch("dir/a.tmp");
    CacheFileSystem::rename("dir/a.tmp", "dir/a.dat");
    EXPECT_TRUE(CacheFileSystem::isFile("dir/a.dat"));
    EXPECT_EQ(CacheFileSystem::getFileSize("dir/a.dat"), 0u);
    EXPECT_GT(CacheFileSystem::getModificationTime("dir/a.dat"), 0);
    std::vector<DirEntry> entries = CacheFileSystem::enumerate("dir", "", 1, false);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.dat");
    CacheFileSystem::remove("dir");
    EXPECT_FALSE(fileExists("cache/dir"));
    EXPECT_THROW(CacheFileSystem::remove("../cache"), IOException);
}

// A writer's new file is its own from the moment it has a lock: every sweep (removeUnlessLocked,
// in any process) leaves it. A sweep can only come between the creation and the lock, and the lock
// then tells the writer the file is gone.
TEST_F(FileSystemTest, ACreatedCacheFileIsLockedOrReportedTaken) {
    CacheFileSystem::setRootPath(path("cache") + "/");
    CacheFileSystem::createDirectory("dir", false);
    {
        CacheFileLock writer;
        ASSERT_EQ(writer.create("dir/new.tmp"), CacheFileLock::LOCKED);
        EXPECT_EQ(permissions("cache/dir/new.tmp"), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(CacheFileSystem::removeUnlessLocked("dir/new.tmp"));
        CacheFileLock second;
        EXPECT_EQ(second.create("dir/new.tmp"), CacheFileLock::TAKEN) << "the name is another writer's";
    }
    EXPECT_TRUE(CacheFileSystem::removeUnlessLocked("dir/new.tmp")) << "released with its writer";

    CacheFileLock::setCreatedHookForTesting(
        [](const std::string& created) { EXPECT_TRUE(CacheFileSystem::removeUnlessLocked(created)); });
    CacheFileLock swept;
    EXPECT_EQ(swept.create("dir/swept.tmp"), CacheFileLock::TAKEN);
    CacheFileLock::setCreatedHookForTesting(nullptr);
    EXPECT_FALSE(fileExists("cache/dir/swept.tmp"));

    fs::create_symlink(path("outside"), path("cache/link.tmp"));
    fs::create_symlink(path("outside"), path("cache/escape"));
    CacheFileLock refused;
    EXPECT_EQ(refused.create("link.tmp"), CacheFileLock::TAKEN) << "never through a link";
    EXPECT_THROW(refused.create("escape/new.tmp"), IOException);
    EXPECT_THROW(refused.create("missing/new.tmp"), IOException);
    EXPECT_FALSE(fileExists("outside"));
}

TEST_F(FileSystemTest, UnmarkableFileCannotBeFlagged) {
    EXPECT_EQ(
        THROWN_MESSAGE(IOException, setExcludeFromBackupFlag_iOS(path("missing"), true)),
        "setExcludeFromBackupFlag_iOS() FAILED path " + path("missing") + " error:No such file or directory");
}

} // namespace
} // namespace io
