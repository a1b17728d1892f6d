/*
 * Queues scripted answers per path. take() hands back a copy of the front answer and counts one
 * use of it. A path's queue is removed once it empties.
 */
#include "Scripts.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace cloud {

void ScriptBook::add(const std::string& path, std::vector<ScriptedAnswer> answers) {
    for (ScriptedAnswer& answer : answers) {
        // The whole batch is checked and clamped before the lock is taken, so a throw leaves the
        // script unchanged and adds none of the batch.
        if (answer.times < 1 && answer.times != ScriptedAnswer::ALWAYS) {
            throw std::invalid_argument("a scripted answer is used at least once");
        }
        answer.delayMillis = std::clamp<int64_t>(answer.delayMillis, 0, MAX_DELAY_MILLIS);
    }
    host::base::MutexLock lock(m_mutex);
    auto& script = m_byPath[path];
    for (ScriptedAnswer& answer : answers) script.push_back(std::move(answer));
}

std::optional<ScriptedAnswer> ScriptBook::take(const std::string& path) {
    host::base::MutexLock lock(m_mutex);
    auto it = m_byPath.find(path);
    if (it == m_byPath.end() || it->second.empty()) return std::nullopt;
    ScriptedAnswer& next = it->second.front();
    ScriptedAnswer answer = next;
    // An answer with times 2 is returned twice and then popped. An ALWAYS answer never leaves the
    // front, so answers queued after it are never reached.
    if (next.times != ScriptedAnswer::ALWAYS && --next.times == 0) {
        it->second.pop_front();
        if (it->second.empty()) m_byPath.erase(it);
    }
    return answer;
}

void ScriptBook::clear() {
    host::base::MutexLock lock(m_mutex);
    m_byPath.clear();
}

} // namespace cloud
