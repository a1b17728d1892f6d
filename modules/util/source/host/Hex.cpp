#include "Hex.h"

#include "host/base/Files.h"

namespace util::detail {

int hexDigitValue(char c) {
    return host::base::hexDigitValue(c);
}

} // namespace util::detail
