#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Helpers of the tests that end a process's threads for good, which run in a child of their own
// (a death test) and count the threads left in it.
namespace testsupport {

// The threads of this process that carry `name`.
inline int threadsNamed(const std::string& name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

// The checks of a child: each failed one is named on standard error, and exitChild ends the child
// with 0 when all held, 1 otherwise, without running the statics' destructors.
class ChildChecks {
public:
    void operator()(bool condition, const char* what) {
        if (condition) return;
        std::fprintf(stderr, "failed: %s\n", what);
        m_ok = false;
    }
    [[noreturn]] void exitChild() const { std::_Exit(m_ok ? 0 : 1); }

private:
    bool m_ok = true;
};

} // namespace testsupport
