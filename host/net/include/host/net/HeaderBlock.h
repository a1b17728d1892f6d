#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::net {

// One HTTP response header block, fed line by line as it arrives from the server: the status
// line, the fields, then the empty line that ends it. Field names are canonicalised
// ("content-LENGTH" becomes "Content-Length") and a repeated field keeps its first place with the
// values joined by ", ". A value; not thread-safe.
class HeaderBlock {
public:
    enum class Line { STATUS, FIELD, END, IGNORED };

    // Takes one line without its line end (a trailing CR or LF is dropped). A status line
    // ("HTTP/...") starts a new block; a line beginning with a blank or tab continues the last
    // value; a line without ":" or with an empty name is ignored.
    Line addLine(std::string_view line);
    void reset();

    // The status of the status line; 0 before one arrived or when it carries no code from 100 to 999.
    int statusCode() const { return m_statusCode; }
    // True once the empty line that ends the block has arrived.
    bool isComplete() const { return m_complete; }
    // The fields in the order their names first appeared.
    const std::vector<std::pair<std::string, std::string>>& fields() const { return m_fields; }
    // The value of a field, its name compared case-insensitively.
    std::optional<std::string> field(std::string_view name) const;

    // "content-LENGTH" -> "Content-Length": upper case at the start and after each "-", lower
    // case elsewhere.
    static std::string canonicalName(std::string_view name);

private:
    int m_statusCode = 0;
    bool m_complete = false;
    std::vector<std::pair<std::string, std::string>> m_fields;
};

} // namespace host::net
