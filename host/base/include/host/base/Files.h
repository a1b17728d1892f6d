#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::base {

// The file helpers of the whole project: the one atomic file writer, reading stored files, folder
// creation, path containment and hexadecimal text. They report failures as values (host code
// cannot log). Thread-safe.

// Replaces one file as a whole. The bytes go to a new temporary file in the target's folder, named
// "<path>.<pid>-<random>.tmp" so that no two writers (threads or processes) share one, created
// exclusively (never through a link) with mode 0600; the file takes the target's name only when
// committed, so a reader sees the old or the new content, never a mix. A writer that is destroyed
// without a successful commit removes its temporary file and leaves the target untouched.
// One thread at a time.
class AtomicFileWriter {
public:
    enum class Durability {
        PLAIN,   // renamed when closed
        DURABLE, // the file is synchronised to storage before the rename, its folder after it
    };

    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file for `path`. 0 on success, else the errno value.
    int open(const std::string& path);
    // Writes all of `size` bytes. 0 on success, else the errno value (EIO for a write that made no
    // progress).
    int write(const void* data, size_t size);
    // The steps of a commit, in this order; each returns 0 or the errno value. `sync` flushes the
    // file to storage (the durable form); `close` closes it; `rename` gives it the target's name;
    // `syncFolder` makes the rename durable.
    int sync();
    int close();
    int rename();
    int syncFolder();
    // Closes and removes the temporary file unless it was renamed. Called by the destructor.
    void abandon() noexcept;

    // The temporary file's name, empty before `open`.
    const std::string& temporaryPath() const { return m_temporary; }

private:
    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
    bool m_renamed = false;
};

// An exclusive advisory lock (flock) on a lock file, which other processes that take the same lock
// respect. The lock file is created empty (mode 0600) and left in place. One thread at a time.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens `path` as a stored file (created when missing, never through a link, a regular file
    // only) and locks it, waiting at most `timeoutMillis` of real time for another holder. 0 on
    // success, ETIMEDOUT when the lock stayed taken, else the errno value.
    int lock(const std::string& path, int64_t timeoutMillis);
    // Locks the existing regular file `path` (never through a link) without waiting, for a writer
    // that holds the lock while the file is its own. 0 once locked while `path` still names the
    // file locked; ENOENT when no file is there or it was removed meanwhile; EWOULDBLOCK when
    // another holds it; else the errno value.
    int lockExisting(const std::string& path);
    // Releases the lock and closes the file; nothing when not held.
    void unlock() noexcept;

private:
    int m_fd = -1;
};

// Replaces `path` with `bytes` through an AtomicFileWriter, durably unless told otherwise. On
// failure the target is untouched and `error` (when given) says what failed, naming the path.
bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                         AtomicFileWriter::Durability durability = AtomicFileWriter::Durability::DURABLE);

// Removes from `folder` itself (not from folders below it) the temporary files that atomic writers
// of ended processes left behind: names of the form "<name>.<pid>-<16 hex digits>.tmp" whose pid
// is not a live process. The files of a live process, this one among them, stay. Returns the
// names removed.
std::vector<std::string> removeStaleTemporaryFiles(const std::string& folder);

// Removes the regular file `path` unless a FileLock holds it, in this process or another: it takes
// the lock itself first, so no writer can take it meanwhile. True when it was removed.
bool removeUnlessLocked(const std::string& path);

// Opens a stored file for reading, never through a link on the last component and never blocking:
// the open uses O_NONBLOCK, so that a FIFO or a device named like the file cannot stall, and
// anything but a regular file is refused with EINVAL (the flag is cleared again on success).
// Returns the descriptor, or -1 with errno set.
int openStoredFile(const std::string& path);

// Reads the whole stored file (opened as by openStoredFile). False when it cannot be opened or
// read; `missing` tells an absent file (ENOENT) apart from other failures.
bool readWholeFile(const std::string& path, std::string& out, bool* missing = nullptr);

// Creates `path` and every missing folder above it with `mode`. True when `path` ends up an
// existing folder.
bool makeFolders(const std::string& path, mode_t mode);

// Whether `path` is `root` or lies below it, comparing whole components ('/docsX' is not inside
// '/docs'). Both are normalised texts: no "." or ".." component, single slashes. A root that is
// empty or "." (the working directory) holds every relative path.
bool isPathWithin(std::string_view root, std::string_view path);

// Whether the folder that holds `path`, with every link resolved, is `root` or lies below it,
// also resolved; for a folder that does not exist yet, its closest existing ancestor. True under a
// root that does not exist; false when the root cannot be resolved otherwise. Guards against a link inside a root that leads out of it; the last
// component itself is left to the call that opens it (O_NOFOLLOW).
bool parentResolvesWithin(const std::string& root, const std::string& path);

// The value of one hexadecimal digit (either case), or -1.
int hexDigitValue(char c);

// The bytes of hexadecimal text (pairs of digits, either case); none for any other text.
std::optional<std::string> hexDecode(std::string_view text);

} // namespace host::base
