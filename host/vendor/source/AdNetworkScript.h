#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "host/vendor/AdNetworkScript.h"

namespace host::vendor::internal {

// The scripted answers of one network's loads. Main thread only.
class LoadScripts {
public:
    using Answer = std::function<void(const AdLoadScript&)>;

    void push(const AdLoadScript& script) { m_next.push_back(script); }
    // Runs `answer` with the next script (or the unscripted fill) on the main run loop, or keeps
    // it until released when the script holds it.
    void answer(Answer answer);
    // Answers the oldest held load; false when none is held.
    bool releaseHeld();
    void reset() {
        m_next.clear();
        m_held.clear();
    }

private:
    std::deque<AdLoadScript> m_next;
    std::deque<std::pair<AdLoadScript, Answer>> m_held;
};

// Posts `block` to the main run loop, after `delayMillis` when it is positive.
void postToMain(int64_t delayMillis, std::function<void()> block);

} // namespace host::vendor::internal
