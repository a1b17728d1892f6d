#include "host/base/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace host::base {
namespace {

std::set<std::string> folderContent(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(AtomicFileWriterTest, ReplacesTheTargetWithMode0600WhateverWasThereBefore) {
    testsupport::TempDir dir;
    dir.write("data", "old");
    ::chmod(dir.file("data").c_str(), 0666);
    dir.write("data.tmp", "stale"); // an older writer's leftover is not ours to touch
    ::chmod(dir.file("data.tmp").c_str(), 0666);
    const mode_t oldMask = ::umask(0);
    const bool written = writeFileAtomically(dir.file("data"), "new");
    ::umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(dir.read("data"), "new");
    EXPECT_EQ(modeOf(dir.file("data")), 0600u);
    EXPECT_EQ(folderContent(dir.path()), (std::set<std::string>{"data", "data.tmp"}));
    EXPECT_EQ(dir.read("data.tmp"), "stale");
}

TEST(AtomicFileWriterTest, WritersOfOneTargetUseTheirOwnTemporaryFiles) {
    testsupport::TempDir dir;
    AtomicFileWriter first;
    AtomicFileWriter second;
    ASSERT_EQ(first.open(dir.file("data")), 0);
    ASSERT_EQ(second.open(dir.file("data")), 0);
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    EXPECT_EQ(first.temporaryPath().rfind(dir.file("data."), 0), 0u);
    ASSERT_EQ(first.write("first", 5), 0);
    ASSERT_EQ(second.write("second", 6), 0);
    ASSERT_EQ(second.close(), 0);
    ASSERT_EQ(second.rename(), 0);
    ASSERT_EQ(first.close(), 0);
    ASSERT_EQ(first.rename(), 0);
    EXPECT_EQ(dir.read("data"), "first");
    EXPECT_EQ(folderContent(dir.path()), std::set<std::string>{"data"});
}

TEST(AtomicFileWriterTest, AnAbandonedWriterLeavesTheTargetAndNoTemporaryFile) {
    testsupport::TempDir dir;
    dir.write("data", "old");
    {
        AtomicFileWriter writer;
        ASSERT_EQ(writer.open(dir.file("data")), 0);
        ASSERT_EQ(writer.write("half", 4), 0);
    }
    EXPECT_EQ(dir.read("data"), "old");
    EXPECT_EQ(folderContent(dir.path()), std::set<std::string>{"data"});

    std::string error;
    EXPECT_FALSE(writeFileAtomically(dir.file("no/such/folder/data"), "x", &error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos);
    EXPECT_NE(AtomicFileWriter().open(std::string("da\0ta", 5)), 0);
}

TEST(AtomicFileWriterTest, ALinkNamedLikeTheTargetIsReplacedNotFollowed) {
    testsupport::TempDir dir;
    dir.write("outside", "keep");
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("data").c_str()), 0);
    ASSERT_TRUE(writeFileAtomically(dir.file("data"), "new"));
    EXPECT_EQ(dir.read("outside"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("data")));
    EXPECT_EQ(dir.read("data"), "new");
}

// The pid of a process that has ended (and been reaped).
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(AtomicFileWriterTest, TemporaryFilesOfEndedProcessesAreRemovedAndNoOthers) {
    testsupport::TempDir dir;
    const std::string dead = std::to_string(endedProcess());
    const std::string alive = std::to_string(::getpid());
    const std::string random = "0123456789abcdef";
    const std::vector<std::string> stale = {"kcs_analog.pb." + dead + "-" + random + ".tmp",
                                            "tessel.registry." + dead + "-fedcba9876543210.tmp"};
    const std::vector<std::string> kept = {
        "kcs_analog.pb." + alive + "-" + random + ".tmp", // this process may still be writing it
        "data.tmp", "data." + dead + "-0123.tmp", "data." + dead + "-" + random + "X.tmp",
        "data." + dead + "x-" + random + ".tmp", "data.-" + random + ".tmp", "kcs_analog.pb"};
    for (const auto& name : stale) dir.write(name, "x");
    for (const auto& name : kept) dir.write(name, "x");
    ::mkdir(dir.file("sub." + dead + "-" + random + ".tmp").c_str(), 0700); // not a file

    std::vector<std::string> removed = removeStaleTemporaryFiles(dir.path());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, stale);
    std::set<std::string> left(kept.begin(), kept.end());
    left.insert("sub." + dead + "-" + random + ".tmp");
    EXPECT_EQ(folderContent(dir.path()), left);
    EXPECT_TRUE(removeStaleTemporaryFiles(dir.file("missing")).empty());
}

TEST(StoredFileTest, OnlyRegularFilesOpenAndNothingBlocks) {
    testsupport::TempDir dir;
    dir.write("file", "content");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.file("file").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    struct Case {
        std::string name;
        int error; // 0: opens
    };
    const Case cases[] = {
        {"file", 0}, {"fifo", EINVAL}, {"link", ELOOP}, {"folder", EISDIR}, {"absent", ENOENT},
        {std::string("file\0x", 6), EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        const int fd = openStoredFile(dir.file(c.name));
        if (c.error == 0) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            ::close(fd);
            continue;
        }
        EXPECT_LT(fd, 0);
        EXPECT_EQ(errno, c.error);
        std::string text;
        bool missing = true;
        EXPECT_FALSE(readWholeFile(dir.file(c.name), text, &missing));
        EXPECT_EQ(missing, c.error == ENOENT);
    }
    std::string text;
    ASSERT_TRUE(readWholeFile(dir.file("file"), text));
    EXPECT_EQ(text, "content");
}

TEST(FileLockTest, ASecondHolderWaitsAtMostItsTimeout) {
    testsupport::TempDir dir;
    FileLock first;
    ASSERT_EQ(first.lock(dir.file("lock"), 0), 0);
    EXPECT_EQ(modeOf(dir.file("lock")), 0600u);
    FileLock second; // another open file description: flock treats it like another process
    EXPECT_EQ(second.lock(dir.file("lock"), 0), ETIMEDOUT);
    first.unlock();
    EXPECT_EQ(second.lock(dir.file("lock"), 0), 0);

    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(FileLock().lock(dir.file("fifo"), 0), EINVAL);
}

// A writer holds the lock of its own file; a sweep removes only files nobody holds, and a writer
// whose file was swept before it locked it learns that it is gone.
TEST(FileLockTest, ASweepRemovesOnlyFilesThatNoWriterHolds) {
    testsupport::TempDir dir;
    dir.write("held", "writing");
    dir.write("left", "left by a crash");
    FileLock writer;
    ASSERT_EQ(writer.lockExisting(dir.file("held")), 0);
    EXPECT_EQ(FileLock().lockExisting(dir.file("held")), EWOULDBLOCK);
    EXPECT_FALSE(removeUnlessLocked(dir.file("held")));
    EXPECT_TRUE(removeUnlessLocked(dir.file("left")));
    EXPECT_EQ(folderContent(dir.path()), std::set<std::string>{"held"});
    writer.unlock();
    EXPECT_TRUE(removeUnlessLocked(dir.file("held")));
    EXPECT_FALSE(removeUnlessLocked(dir.file("held")));
    EXPECT_EQ(FileLock().lockExisting(dir.file("held")), ENOENT);

    // Only regular files, never through a link, and nothing is created.
    dir.write("target", "outside");
    std::filesystem::create_symlink(dir.file("target"), dir.file("link"));
    EXPECT_FALSE(removeUnlessLocked(dir.file("link")));
    EXPECT_EQ(FileLock().lockExisting(dir.file("link")), ELOOP);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(removeUnlessLocked(dir.file("fifo")));
    EXPECT_EQ(folderContent(dir.path()), (std::set<std::string>{"fifo", "link", "target"}));
}

TEST(PathContainmentTest, ComparesWholeComponents) {
    struct Case {
        const char* root;
        const char* path;
        bool within;
    };
    const Case cases[] = {
        {"/docs", "/docs", true},      {"/docs", "/docs/a", true},  {"/docs/", "/docs/a", true},
        {"/docs", "/docsX/a", false},  {"/docs", "/doc", false},    {"/docs", "/other/a", false},
        {"", "a/b", true},             {".", "a", true},            {".", "/a", false},
        {"/", "/anything", true},      {"rel", "rel/a", true},      {"rel", "relx", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPathWithin(c.root, c.path), c.within) << c.root << " " << c.path;
    }
}

TEST(PathContainmentTest, ALinkedFolderThatLeadsOutOfTheRootIsOutside) {
    testsupport::TempDir root;
    testsupport::TempDir outside;
    ASSERT_EQ(::mkdir(root.file("inner").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), root.file("escape").c_str()), 0);
    ASSERT_EQ(::symlink(root.file("inner").c_str(), root.file("alias").c_str()), 0);
    EXPECT_TRUE(parentResolvesWithin(root.path(), root.file("file")));
    EXPECT_TRUE(parentResolvesWithin(root.path(), root.file("inner/file")));
    EXPECT_TRUE(parentResolvesWithin(root.path(), root.file("alias/file")));
    EXPECT_FALSE(parentResolvesWithin(root.path(), root.file("escape/file")));
    EXPECT_TRUE(parentResolvesWithin(root.path(), root.file("missing/deeper/file")));
    EXPECT_FALSE(parentResolvesWithin(root.path(), root.file("escape/missing/file")));
    EXPECT_TRUE(parentResolvesWithin(root.file("missing"), root.file("missing/file")));
}

TEST(HexTest, DecodesPairsOfEitherCaseAndNothingElse) {
    EXPECT_EQ(hexDecode(""), std::string());
    EXPECT_EQ(hexDecode("00ff7Fa0"), std::string("\x00\xff\x7f\xa0", 4));
    for (const char* bad : {"0", "0g", "zz", " 00", "0x00"}) {
        EXPECT_EQ(hexDecode(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(hexDigitValue('B'), 11);
    EXPECT_EQ(hexDigitValue('/'), -1);
}

} // namespace
} // namespace host::base
