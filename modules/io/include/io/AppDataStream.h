#pragma once

#include <memory>
#include <string>

#include "io/FileStream.h"

namespace io {

namespace detail {
class FileWriter;
}

// Reads a file of the application-data folder. `name` is a path under the app-data root, formed
// as AppDataFileSystem::abspath forms it (relative to the root, one leading "/" dropped, or an
// absolute path inside the root); a name that the file system refuses throws io::IOException, as
// does a file that cannot be opened (a link, a FIFO or anything but a regular file among them).
// One thread at a time.
class AppDataInputStream : public InputStream {
public:
    explicit AppDataInputStream(const std::string& name);

    uint32_t read(void* buffer, uint32_t size) override;
    uint32_t skip(uint32_t size) override;
    bool seek(int64_t offset, int whence) override;
    long tell() override;
    uint32_t available() override;
    // The file's full path.
    std::string getName() override;

private:
    std::unique_ptr<FileInputStream> m_file;
};

// Replaces a file of the application-data folder as a whole, through host::base's atomic file
// writer: the bytes go to a new temporary file of this stream alone, named after the target with
// the process id, a random part and ".tmp" (mode 0600, created exclusively, never through a link),
// and that file takes the name only when every write, the close and, in the durable form, the
// synchronisation to storage succeeded. Otherwise the previous file stays as it was and the
// temporary file is removed. `close` reports a failure after the last write to its caller; a
// stream destroyed without it commits the same way and logs such a failure at ERROR with the tag
// "AppDataOutputStream". Names are formed and checked as for io::AppDataInputStream.
// One thread at a time.
class AppDataOutputStream : public OutputStream {
public:
    struct DurableTag {};
    // Selects the durable form, which also synchronises the file and its folder to storage.
    static constexpr DurableTag DURABLE{};

    // Opens the temporary file; throws io::IOException when it cannot, or when the target is a
    // folder, which the file could never replace.
    explicit AppDataOutputStream(const std::string& name);
    AppDataOutputStream(const std::string& name, DurableTag);
    // Commits as `close` does unless that already ran, logging a failure instead. Throws nothing.
    ~AppDataOutputStream() override;
    AppDataOutputStream(const AppDataOutputStream&) = delete;
    AppDataOutputStream& operator=(const AppDataOutputStream&) = delete;

    // Throws io::IOException when the bytes cannot all be written, which breaks the stream: every
    // later write throws and the file is not replaced.
    void write(const void* data, uint32_t size) override;
    // Closes the file and renames it over the final name. Throws io::IOException when the stream
    // is broken or a step fails; the previous file then stays. Later writes and closes throw.
    void close();
    // The final path.
    std::string getName() override;
    // Gives the bytes up: the file is not replaced, and the temporary file goes with the stream.
    void discard() { m_broken = true; }

private:
    std::string m_path;
    std::unique_ptr<detail::FileWriter> m_writer;
    // Commits; 0 or the errno value, with the failed step's text in `what`.
    int commit(const char*& what);

    bool m_broken = false;
    bool m_closed = false;
    bool m_sync = false;
};

} // namespace io
