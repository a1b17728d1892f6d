#include "io/BasicFileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>

#include "Support.h"
#include "io/IOException.h"

namespace io {
namespace {

namespace fs = std::filesystem;
using BasicFileSystemTest = test::TempDirTest;

TEST_F(BasicFileSystemTest, ReportsKindSizeAndTimeOfEntries) {
    writeFile("file", "12345");
    fs::create_directory(path("dir"));
    const utimbuf times{1000, 2000};
    ASSERT_EQ(::utime(path("file").c_str(), &times), 0);

    EXPECT_TRUE(BasicFileSystem::exists(path("file")));
    EXPECT_FALSE(BasicFileSystem::exists(path("missing")));
    EXPECT_EQ(BasicFileSystem::getMode(path("missing")), 0u);
    EXPECT_TRUE(BasicFileSystem::isFile(path("file")));
    EXPECT_FALSE(BasicFileSystem::isDirectory(path("file")));
    EXPECT_TRUE(BasicFileSystem::isDirectory(path("dir")));
    EXPECT_FALSE(BasicFileSystem::isFile(path("missing")));
    EXPECT_EQ(BasicFileSystem::getFileSize(path("file")), 5u);
    EXPECT_EQ(BasicFileSystem::getModificationTime(path("file")), 2000);
}

TEST_F(BasicFileSystemTest, FailuresNameThePathAndTheErrno) {
    writeFile("file", "x");
    EXPECT_EQ(THROWN_MESSAGE(IOException, BasicFileSystem::getMode(path("file/x"))),
              "call to stat(" + path("file/x") + ") failed with errno 20 (Not a directory)");
    EXPECT_EQ(THROWN_MESSAGE(IOException, BasicFileSystem::getFileSize(path("missing"))),
              "Failed to stat file '" + path("missing") + "' with errno 2 (No such file or directory)");
    EXPECT_EQ(THROWN_MESSAGE(IOException, BasicFileSystem::remove(path("missing"))),
              "Failed to remove " + path("missing") + " with errno 2 (No such file or directory)");
    EXPECT_EQ(THROWN_MESSAGE(IOException, BasicFileSystem::rename(path("missing"), path("to"))),
              "Failed to rename '" + path("missing") + "' to '" + path("to") +
                  "' with errno 2 (No such file or directory)");
    EXPECT_EQ(THROWN_MESSAGE(IOException, BasicFileSystem::createDirectory(path("a/b"), false)),
              "Failed to create directory " + path("a/b") + " with errno 2 (No such file or directory)");
    EXPECT_EQ(THROWN_MESSAGE(IOException, BasicFileSystem::touch(path("a/b"))),
              "open() failed for file '" + path("a/b") + "' with errno 2 (No such file or directory)");
}

TEST_F(BasicFileSystemTest, TouchCreatesAPrivateEmptyFileOrUpdatesItsTime) {
    BasicFileSystem::touch(path("new"));
    EXPECT_EQ(readFile("new"), "");
    EXPECT_EQ(permissions("new"), fs::perms::owner_read | fs::perms::owner_write);

    writeFile("old", "keep");
    const utimbuf times{1000, 1000};
    ASSERT_EQ(::utime(path("old").c_str(), &times), 0);
    BasicFileSystem::touch(path("old"));
    EXPECT_GT(BasicFileSystem::getModificationTime(path("old")), 1000);
    EXPECT_EQ(readFile("old"), "keep");

    ASSERT_EQ(::utime(path("old").c_str(), &times), 0);
    EXPECT_TRUE(BasicFileSystem::touchExisting(path("old")));
    EXPECT_GT(BasicFileSystem::getModificationTime(path("old")), 1000);
    EXPECT_FALSE(BasicFileSystem::touchExisting(path("gone")));
    EXPECT_FALSE(BasicFileSystem::exists(path("gone")));
}

TEST_F(BasicFileSystemTest, RemoveDeletesFilesAndWholeTreesWithoutFollowingLinks) {
    writeFile("outside/kept", "x");
    writeFile("tree/a/b/file", "x");
    writeFile("tree/top", "x");
    fs::create_directory_symlink(path("outside"), path("tree/a/link"));
    writeFile("single", "x");

    BasicFileSystem::remove(path("single"));
    BasicFileSystem::remove(path("tree"));

    EXPECT_FALSE(fileExists("single"));
    EXPECT_FALSE(fileExists("tree"));
    EXPECT_EQ(readFile("outside/kept"), "x");
}

TEST_F(BasicFileSystemTest, CreateDirectoryMakesParentsAndAcceptsExisting) {
    BasicFileSystem::createDirectory(path("a/b/c"), true);
    EXPECT_TRUE(BasicFileSystem::isDirectory(path("a/b/c")));
    BasicFileSystem::createDirectory(path("a/b/c"), false);
    BasicFileSystem::createDirectory(path("a/b/c"), true);

    BasicFileSystem::createParentDirectories(path("x/y/file"));
    EXPECT_TRUE(BasicFileSystem::isDirectory(path("x/y")));
    EXPECT_FALSE(fileExists("x/y/file"));
}

class EnumerateTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* file : {"a.dat", "b.txt", "sub/c.dat", "sub/deep/d.dat", "abc/x.dat", "abc/y.txt",
                                 "abd/z.dat", "zz/q.dat"}) {
            writeFile(file, "x");
        }
        fs::create_symlink(path("a.dat"), path("link.dat"));
    }

    // The entries as "name/type", sorted, since one directory's entries come in the system's order.
    std::vector<std::string> listed(const std::string& pattern, int mask, bool recursive) {
        std::vector<std::string> names;
        for (const DirEntry& entry : BasicFileSystem::enumerate(m_dir + "/./", pattern, mask, recursive)) {
            names.push_back(entry.name + (entry.type == DirEntry::TYPE_DIRECTORY ? "/D" : "/F"));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(EnumerateTest, FiltersByMaskPatternAndDepth) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* pattern;
        int mask;
        bool recursive;
        Names expected;
    } cases[] = {
        {"", 3, false, {"a.dat/F", "abc/D", "abd/D", "b.txt/F", "sub/D", "zz/D"}},
        {"", 1, false, {"a.dat/F", "b.txt/F"}},
        {"", 2, false, {"abc/D", "abd/D", "sub/D", "zz/D"}},
        {"*.dat",
         1,
         true,
         {"a.dat/F", "abc/x.dat/F", "abd/z.dat/F", "sub/c.dat/F", "sub/deep/d.dat/F", "zz/q.dat/F"}},
        {"a*/*.dat", 3, false, {"abc/x.dat/F", "abd/z.dat/F"}},
        {"/a*//*.txt/", 3, false, {"abc/y.txt/F"}},
        {"", 2, true, {"abc/D", "abd/D", "sub/D", "sub/deep/D", "zz/D"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listed(c.pattern, c.mask, c.recursive), c.expected) << c.pattern << " " << c.mask;
    }
}

TEST_F(EnumerateTest, WalksBreadthFirst) {
    size_t depth = 0;
    for (const DirEntry& entry : BasicFileSystem::enumerate(m_dir, "", 3, true)) {
        const size_t entryDepth = static_cast<size_t>(std::count(entry.name.begin(), entry.name.end(), '/'));
        EXPECT_GE(entryDepth, depth) << entry.name;
        depth = entryDepth;
    }
    EXPECT_EQ(depth, 2u);
}

TEST_F(EnumerateTest, MissingDirectoryListsNothingAndEmptyCallbackThrows) {
    EXPECT_TRUE(BasicFileSystem::enumerate(path("missing"), "", 3, true).empty());
    EXPECT_THROW(BasicFileSystem::walk(m_dir, "", {}, false), std::bad_function_call);
}

} // namespace
} // namespace io
