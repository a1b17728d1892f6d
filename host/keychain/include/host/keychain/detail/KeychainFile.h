#pragma once

#include <string>
#include <vector>

#include "host/keychain/Keychain.h"

namespace host::keychain::detail {

// The items of the store file's text: SUCCESS, or DECODE_ERROR for anything this store did not
// write (and `items` unchanged). Never throws; no error text quotes the file.
OSStatus decodeStore(const std::string& text, std::vector<Item>& items);

} // namespace host::keychain::detail
