#include "io/Stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Support.h"
#include "io/FileStream.h"
#include "io/IOException.h"

namespace io {
namespace {

namespace fs = std::filesystem;
using StreamTest = test::TempDirTest;

std::string readString(InputStream& stream, uint32_t size) {
    std::string text(size, '\0');
    text.resize(stream.read(text.data(), size));
    return text;
}

TEST_F(StreamTest, ByteArrayStreamCopiesTheRestOfItsSource) {
    writeFile("data", "0123456789");
    FileInputStream file(path("data"));
    ASSERT_EQ(file.skip(2), 2u);
    ByteArrayInputStream bytes(file);
    EXPECT_EQ(file.available(), 0u);
    EXPECT_EQ(bytes.getName(), path("data"));
    EXPECT_EQ(bytes.available(), 8u);

    EXPECT_EQ(readString(bytes, 3), "234");
    EXPECT_EQ(bytes.skip(2), 2u);
    EXPECT_EQ(bytes.tell(), 5);
    EXPECT_EQ(readString(bytes, 10), "789");
    EXPECT_EQ(readString(bytes, 10), "");
    EXPECT_EQ(bytes.skip(4), 0u);
}

TEST_F(StreamTest, ByteArrayStreamSeeksOnlyWithinItsBytes) {
    writeFile("data", "0123456789");
    FileInputStream file(path("data"));
    ByteArrayInputStream bytes(file);
    ASSERT_TRUE(bytes.seek(4, 0));
    struct Case {
        int64_t offset;
        int whence;
        bool accepted;
        long position;
    } cases[] = {
        {3, 0, true, 3},   {2, 1, true, 5},   {-1, 2, true, 9}, {0, 2, true, 10}, {-10, 1, true, 0},
        {11, 0, false, 0}, {-1, 0, false, 0}, {1, 2, false, 0}, {1, 7, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes.seek(c.offset, c.whence), c.accepted) << c.offset << " " << c.whence;
        EXPECT_EQ(bytes.tell(), c.position) << c.offset << " " << c.whence;
    }
}

TEST_F(StreamTest, StreamWithoutSourceIsEmptyAndUnnamed) {
    InputStream nothing;
    ByteArrayInputStream bytes(nothing);
    EXPECT_EQ(bytes.getName(), "ByteArrayInputStream");
    EXPECT_EQ(bytes.available(), 0u);
    char byte;
    EXPECT_EQ(bytes.read(&byte, 1), 0u);

    OutputStream sink;
    EXPECT_EQ(THROWN_MESSAGE(IOException, sink.write("x", 1)), "Failed to write 1 bytes to ");
}

TEST_F(StreamTest, BaseStreamsForwardToTheirInnerStream) {
    writeFile("data", "abc");
    InputStream filter(lang::makePtr<FileInputStream>(path("data")));
    EXPECT_EQ(filter.getName(), path("data"));
    EXPECT_EQ(filter.available(), 3u);
    EXPECT_EQ(readString(filter, 2), "ab");

    {
        OutputStream out(lang::makePtr<FileOutputStream>(path("out")));
        out.write("xyz", 3);
        EXPECT_EQ(out.getName(), path("out"));
    }
    EXPECT_EQ(readFile("out"), "xyz");
}

TEST_F(StreamTest, FileInputStreamReadsSkipsAndSeeks) {
    writeFile("data", "0123456789");
    FileInputStream file(path("data"));
    EXPECT_EQ(file.getName(), path("data"));
    EXPECT_EQ(readString(file, 4), "0123");
    EXPECT_EQ(file.available(), 6u);
    EXPECT_EQ(file.skip(3), 3u);
    EXPECT_EQ(file.tell(), 7);
    EXPECT_TRUE(file.seek(-2, 2));
    EXPECT_EQ(readString(file, 5), "89");
    EXPECT_EQ(file.skip(5), 5u);
    EXPECT_EQ(file.available(), 0u);
    EXPECT_FALSE(file.seek(-1, 0));
}

TEST_F(StreamTest, FileInputStreamOpenFailuresAreLoggedAndThrown) {
    fs::create_directory(path("dir"));
    struct Case {
        std::string path;
        std::string message;
        std::string logged;
    } cases[] = {
        {path("dir/"), "Failed to open " + path("dir/") + " with errno 22",
         "WARNING io: Failed to open " + path("dir/") + " with errno 00000016 (Invalid argument)"},
        {path("dir"), "Failed to open " + path("dir") + " with errno 21 (Is a directory)",
         "WARNING io: Failed to open " + path("dir") + " with errno 00000015 (Is a directory)"},
        {path("missing"), "Failed to open " + path("missing") + " with errno 2 (No such file or directory)",
         "WARNING io: Failed to open " + path("missing") +
             " with errno 00000002 (No such file or directory)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(THROWN_MESSAGE(IOException, FileInputStream{c.path}), c.message);
        EXPECT_EQ(m_log.lines().back(), c.logged);
    }
}

TEST_F(StreamTest, FileOutputStreamCreatesAPrivateFileAndReportsFailures) {
    writeFile("out", "old content");
    {
        FileOutputStream out(path("out"));
        out.write("new", 3);
        out.write("", 0);
    }
    EXPECT_EQ(readFile("out"), "new");
    { FileOutputStream fresh(path("fresh")); }
    EXPECT_EQ(permissions("fresh"), fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(THROWN_MESSAGE(IOException, FileOutputStream{path("no/such")}),
              "Failed to open " + path("no/such") + " for writing with errno 2 (No such file or directory)");
    FileOutputStream limited(path("limited"));
    std::string block(1 << 16, 'x');
    {
        test::FileSizeLimit limit(1024);
        EXPECT_EQ(THROWN_MESSAGE(IOException, limited.write(block.data(), static_cast<uint32_t>(block.size()))),
                  "Failed to write 65536 bytes to " + path("limited"));
    }
    // Stored files are regular files, opened without following a link on the last component.
    fs::create_symlink(path("out"), path("link"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    for (const char* name : {"link", "fifo"}) {
        EXPECT_THROW(FileOutputStream{path(name)}, IOException) << name;
        EXPECT_THROW(FileInputStream{path(name)}, IOException) << name;
    }
    EXPECT_EQ(readFile("out"), "new");
}

} // namespace
} // namespace io
