#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "cloud/CloudServer.h"

namespace cloud {

// The scripted answers per path, each used its number of times, in order. Thread-safe.
class ScriptBook {
public:
    // Longest scripted delay; longer ones are cut to it.
    static constexpr int64_t MAX_DELAY_MILLIS = 30000;

    // Throws std::invalid_argument for a `times` below 1 other than ScriptedAnswer::ALWAYS.
    void add(const std::string& path, std::vector<ScriptedAnswer> answers);
    // The answer for the next request to `path`, counting it as used; none when the script is spent.
    std::optional<ScriptedAnswer> take(const std::string& path);
    void clear();

private:
    host::base::Mutex m_mutex;
    std::map<std::string, std::deque<ScriptedAnswer>> m_byPath TESSEL_GUARDED_BY(m_mutex);
};

} // namespace cloud
