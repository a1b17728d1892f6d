#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/CloudServer.h"

namespace cloud {

// Without leading and trailing blanks and tabs.
std::string trim(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// The first value of header `name` (case-insensitive), trimmed; empty when absent.
std::string findHeader(const HeaderList& headers, std::string_view name);
// Percent-decoding of one form key or value ("+" is a blank); none for a broken "%" escape.
std::optional<std::string> formDecode(std::string_view text);
// `text` with every byte outside printable ASCII shown as "?", for output lines.
std::string printable(std::string_view text);

} // namespace cloud
