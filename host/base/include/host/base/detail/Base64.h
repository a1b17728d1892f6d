#pragma once

#include "host/base/Data.h"

#include <optional>
#include <string>
#include <string_view>

namespace host::base::detail {

// Standard base64 with padding (RFC 4648 section 4).
std::string base64Encode(const Data& bytes);
// Decodes standard padded base64; none for any other character, a wrong length or bad padding.
std::optional<Data> base64Decode(std::string_view text);

} // namespace host::base::detail
