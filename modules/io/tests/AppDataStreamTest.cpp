#include "io/AppDataStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Support.h"
#include "io/FileSystem.h"
#include "io/IOException.h"

namespace io {
namespace {

namespace fs = std::filesystem;

class AppDataStreamTest : public test::AppDataDirTest {
protected:
    static void write(OutputStream& stream, const std::string& bytes) {
        stream.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

TEST_F(AppDataStreamTest, ReplacesTheFileOnlyWhenDestroyed) {
    for (bool durable : {false, true}) {
        writeFile("f", "old");
        {
            auto stream = durable ? lang::makePtr<AppDataOutputStream>("/f", AppDataOutputStream::DURABLE)
                                  : lang::makePtr<AppDataOutputStream>("f");
            EXPECT_EQ(stream->getName(), path("f"));
            write(*stream, "new ");
            write(*stream, "content");
            EXPECT_EQ(readFile("f"), "old");
            EXPECT_EQ(temporaryFiles().size(), 1u);
        }
        EXPECT_EQ(readFile("f"), "new content") << durable;
        EXPECT_TRUE(temporaryFiles().empty());
        EXPECT_EQ(permissions("f"), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(AppDataStreamTest, TwoStreamsOnOneFileNeverMixTheirBytes) {
    {
        AppDataOutputStream first("f");
        AppDataOutputStream second("f");
        write(first, "first");
        write(second, "second");
        write(first, " writer");
    }
    EXPECT_EQ(readFile("f"), "first writer"); // the later rename wins, whole
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(AppDataStreamTest, FailedWriteBreaksTheStreamAndKeepsTheOldFile) {
    writeFile("f", "old");
    {
        AppDataOutputStream stream("f", AppDataOutputStream::DURABLE);
        const std::string block(1 << 16, 'x');
        {
            test::FileSizeLimit limit(1024);
            EXPECT_EQ(THROWN_MESSAGE(IOException, write(stream, block)),
                      "Failed to write 65536 bytes to " + path("f"));
        }
        EXPECT_EQ(THROWN_MESSAGE(IOException, write(stream, "y")),
                  "Writing to " + path("f") + " failed, stream state broken");
    }
    EXPECT_EQ(readFile("f"), "old");
    EXPECT_TRUE(temporaryFiles().empty());
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(AppDataStreamTest, AFolderInTheFilesPlaceFailsAtOpen) {
    writeFile("f/inside", "x");
    for (bool durable : {false, true}) {
        EXPECT_EQ(THROWN_MESSAGE(IOException, durable ? AppDataOutputStream("f", AppDataOutputStream::DURABLE)
                                                      : AppDataOutputStream("f")),
                  "Failed to open " + path("f") + " for writing, with errno 21 (Is a directory)");
    }
    EXPECT_EQ(readFile("f/inside"), "x");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(AppDataStreamTest, AFailedRenameReachesTheCallerThroughCloseOrIsLoggedWithoutIt) {
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed);
        fs::remove_all(path("f"));
        m_log.clear();
        {
            AppDataOutputStream stream("f", AppDataOutputStream::DURABLE);
            write(stream, "data");
            writeFile("f/inside", "x"); // the folder takes the name after the open
            if (closed) {
                EXPECT_EQ(THROWN_MESSAGE(IOException, stream.close()),
                          "Cannot rename file, not saving " + path("f") + ": Is a directory");
                EXPECT_EQ(THROWN_MESSAGE(IOException, write(stream, "y")),
                          "Writing to " + path("f") + " failed, stream state broken");
                EXPECT_THROW(stream.close(), IOException);
            }
        }
        EXPECT_TRUE(fs::is_directory(path("f")));
        EXPECT_TRUE(temporaryFiles().empty());
        EXPECT_EQ(m_log.lines(), closed ? std::vector<std::string>{}
                                        : std::vector<std::string>{"ERROR AppDataOutputStream: Cannot rename file, "
                                                                   "not saving " + path("f") + ": Is a directory"});
    }
}

TEST_F(AppDataStreamTest, CloseCommitsOnceAndABrokenStreamDoesNotClose) {
    {
        AppDataOutputStream stream("f");
        write(stream, "new");
        stream.close();
        EXPECT_EQ(readFile("f"), "new");
        EXPECT_THROW(write(stream, "more"), IOException);
    }
    EXPECT_EQ(readFile("f"), "new");
    {
        AppDataOutputStream stream("f");
        write(stream, "half");
        stream.discard();
        EXPECT_EQ(THROWN_MESSAGE(IOException, stream.close()),
                  "Writing to " + path("f") + " failed, stream state broken");
    }
    EXPECT_EQ(readFile("f"), "new");
    EXPECT_TRUE(temporaryFiles().empty());
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(AppDataStreamTest, OpenFailuresThrow) {
    EXPECT_EQ(THROWN_MESSAGE(IOException, AppDataOutputStream{"no/f"}),
              "Failed to open " + path("no/f") + " for writing, with errno 2 (No such file or directory)");
    EXPECT_EQ(THROWN_MESSAGE(IOException, AppDataInputStream{"missing"}),
              "Failed to open " + path("missing") + " with errno 2 (No such file or directory)");
}

TEST_F(AppDataStreamTest, InputStreamReadsUnderTheRoot) {
    writeFile("sub/f", "hello");
    AppDataInputStream stream("/sub/f");
    EXPECT_EQ(stream.getName(), path("sub/f"));
    EXPECT_EQ(stream.available(), 5u);
    EXPECT_EQ(stream.skip(1), 1u);
    EXPECT_TRUE(stream.seek(1, 1));
    EXPECT_EQ(stream.tell(), 2);
    std::vector<uint8_t> bytes;
    readAll(stream, bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "llo");
}

TEST_F(AppDataStreamTest, AnAbsolutePathInsideTheRootIsNotJoinedTwice) {
    const std::string absolute = path("sub/f");
    {
        lang::Ptr<OutputStream> stream = AppDataFileSystem::openOutputStream(absolute, true);
        write(*stream, "once");
        EXPECT_EQ(stream->getName(), absolute);
    }
    EXPECT_EQ(AppDataFileSystem::abspath(absolute), absolute);
    EXPECT_EQ(readFile("sub/f"), "once");
    EXPECT_EQ(AppDataInputStream(absolute).getName(), absolute);
    EXPECT_FALSE(fs::exists(m_dir + m_dir));
}

TEST_F(AppDataStreamTest, NamesMayNotLeaveTheRoot) {
    writeFile("secret", "x");
    AppDataFileSystem::setRootPath(path("docs"));
    const std::string names[] = {"../secret", "a/../../secret", "..", "a\\..\\..\\secret", "ab../secret",
                                 std::string("secret\0/../../secret", 21)};
    for (const std::string& name : names) {
        EXPECT_THROW(AppDataInputStream{name}, IOException) << name;
        EXPECT_THROW(AppDataOutputStream{name}, IOException) << name;
    }
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(AppDataStreamTest, AFifoOrADeviceIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("device"));
    EXPECT_EQ(THROWN_MESSAGE(IOException, AppDataInputStream{"fifo"}),
              "Failed to open " + path("fifo") + " with errno 22 (Invalid argument)");
    EXPECT_THROW(AppDataInputStream{"device"}, IOException);
}

} // namespace
} // namespace io
