#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct stat;

namespace io {

// One entry found by a directory walk.
struct DirEntry {
    // Bits of a type mask: 1 files, 2 directories, 3 both.
    enum Type : int32_t { TYPE_FILE = 1, TYPE_DIRECTORY = 2 };

    std::string name; // relative to the walked directory
    Type type = TYPE_FILE;
};

// File operations on paths that are absolute or relative to the working directory. Every failure
// throws io::IOException naming the path and the errno. No state; any thread.
class BasicFileSystem {
public:
    using WalkCallback = std::function<void(const std::string& relativePath, DirEntry::Type type)>;

    static bool exists(const std::string& path);
    // The stat mode, 0 when the path does not exist.
    static uint32_t getMode(const std::string& path);
    static bool isDirectory(const std::string& path);
    static bool isFile(const std::string& path);
    static void stat(const std::string& path, struct stat& info);
    static uint32_t getFileSize(const std::string& path);
    // Whole seconds since the epoch.
    static int64_t getModificationTime(const std::string& path);

    // Sets the file's times to now, creating an empty file (mode 0600) when it does not exist.
    static void touch(const std::string& path);
    // Sets the times of an existing file to now; false, creating nothing, when it does not exist
    // (also when it goes between a check and this call).
    static bool touchExisting(const std::string& path);
    // Unlinks a file, or removes a directory with its whole tree without following symbolic links.
    // A missing path throws with errno 2.
    static void remove(const std::string& path);
    static void rename(const std::string& from, const std::string& to);
    // Makes the directory (and with `recursive` its missing parents); an existing entry of that name
    // counts as success.
    static void createDirectory(const std::string& path, bool recursive);
    static void createParentDirectories(const std::string& path);

    // The entries under `dir` that the walk reports and whose type has a bit in `typeMask`, in the
    // order reported.
    static std::vector<DirEntry> enumerate(const std::string& dir, const std::string& pattern, int typeMask,
                                           bool recursive);
    // Walks `dir` breadth-first and hands `callback` each regular file and directory that matches
    // `pattern`: its "/"-separated components are fnmatch patterns, component k tested against the
    // names k levels down, and only names matched by the last component are reported (every name
    // when the pattern is empty). With `recursive` every subdirectory is also walked from its own
    // level 0, so '*.dat' finds '.dat' files at any depth. Entries of one directory come in the
    // order the system lists them; a directory that cannot be opened is skipped. An empty callback
    // throws std::bad_function_call at the first entry.
    static void walk(const std::string& dir, const std::string& pattern, const WalkCallback& callback,
                     bool recursive);
};

} // namespace io
