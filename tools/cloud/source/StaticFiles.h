#pragma once

#include <optional>
#include <string>

namespace cloud {

// One file of the outside parties' fixtures, ready to send.
struct StaticFile {
    std::string contentType;
    std::string body;
};

// The fixtures folder of the outside origin (vast/, landing/, media/).
std::string staticFilesFolder();

// The file at decoded request path `path` under `root`, when the path is one of "/vast/...",
// "/landing/..." or "/media/..." and names a regular file inside `root`: no "." or ".." part, no
// empty part, no symbolic link on the way. Text files (xml, html, m3u8) get "{base}" and
// "{outside}" replaced. None otherwise (the caller answers 404). Thread-safe.
std::optional<StaticFile> readStaticFile(const std::string& root, const std::string& path, const std::string& base,
                                         const std::string& outside);

} // namespace cloud
