#pragma once

#include <string>

// Where the tests find their files. The two roots are compiled into one small library rather than
// given to every test source on its command line, so the compiler cache still serves a fresh clone
// in another folder.
namespace testsupport {

// `relative` under the source tree's root ("" for the root itself).
std::string sourcePath(const std::string& relative = "");

// `relative` under the build tree's root, where generated files (the cloud's catalogue) are made.
std::string buildPath(const std::string& relative = "");

} // namespace testsupport
