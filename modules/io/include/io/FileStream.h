#pragma once

#include <cstdio>
#include <string>

#include "io/Stream.h"

namespace io {

// Reads a file, held open from construction to destruction. Files are kept under roots that other
// programs can write to, so the file is never opened through a link on its last component and must
// be a regular file; a FIFO or a device is refused at once instead of blocking the open.
// One thread at a time.
class FileInputStream : public InputStream {
public:
    // Opens the normalised `path` for reading. A path ending in "/" or "\", a directory, a link, a
    // file of another kind or one that cannot be opened logs a warning and throws io::IOException.
    explicit FileInputStream(const std::string& path);
    ~FileInputStream() override;
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    uint32_t read(void* buffer, uint32_t size) override;
    // Moves on by `size` bytes, also past the end; returns `size`.
    uint32_t skip(uint32_t size) override;
    bool seek(int64_t offset, int whence) override;
    long tell() override;
    // The bytes from the position to the end of the file, 0 when the position is past it.
    uint32_t available() override;
    // The path as opened.
    std::string getName() override;

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
};

// Writes a file in place, created with mode 0600 or truncated; as for FileInputStream, never through
// a link on the last component and only a regular file. One thread at a time.
class FileOutputStream : public OutputStream {
public:
    // Opens the normalised `path` for writing; throws io::IOException when it cannot.
    explicit FileOutputStream(const std::string& path);
    // Closes the file; a failure to close is logged at ERROR.
    ~FileOutputStream() override;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    void write(const void* data, uint32_t size) override;
    // The path as opened.
    std::string getName() override;

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
};

} // namespace io
