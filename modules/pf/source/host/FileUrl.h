#pragma once

#include <string>

namespace pf {

// The file URL of an absolute path: "file://" and the path with each segment percent-encoded.
std::string fileUrlForPath(const std::string& path);

} // namespace pf
