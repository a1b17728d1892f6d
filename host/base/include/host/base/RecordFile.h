#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::base {

// A small stored-file format of the host's stores, JSON text of the form
//   {"version": <integer>, "<list key>": [{"<name>": "<string>", ...}, ...]}
// so that stores outside host/base need no JSON library of their own. Thread-safe.
struct RecordFile {
    int64_t version = 0;
    std::vector<std::map<std::string, std::string>> records;
};

// The file in `text`; none for anything else (text that is not JSON, another shape, a record
// member that is not a string). Nothing about the text is reported, as it may hold secrets.
std::optional<RecordFile> parseRecordFile(std::string_view text, const std::string& listKey);

// The text of `file`: members in name order, indented by one space, ending in a newline. None when
// a name or value is not valid UTF-8.
std::optional<std::string> formatRecordFile(const RecordFile& file, const std::string& listKey);

} // namespace host::base
