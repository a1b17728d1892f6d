/*
 * Joins a relative path onto the source or build root, which are compiled in as TESSEL_SOURCE_DIR
 * and TESSEL_BINARY_DIR.
 */
#include "testsupport/Paths.h"

namespace testsupport {
namespace {

// Empty `relative` gives the bare root with no trailing slash; "a/b" under "/src" gives
// "/src/a/b".
std::string under(const std::string& root, const std::string& relative) {
    return relative.empty() ? root : root + "/" + relative;
}

} // namespace

std::string sourcePath(const std::string& relative) {
    return under(TESSEL_SOURCE_DIR, relative);
}

std::string buildPath(const std::string& relative) {
    return under(TESSEL_BINARY_DIR, relative);
}

} // namespace testsupport
