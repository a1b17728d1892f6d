/*
 * Queues each network's scripted load answers and delivers them through the main run loop, so a
 * load is never answered inside the call that asked.
 */
#include "AdNetworkScript.h"

#include "host/base/RunLoop.h"

namespace host::vendor::internal {

void postToMain(int64_t delayMillis, std::function<void()> block) {
    auto& loop = host::base::MainRunLoop::shared();
    // A zero or negative delay posts for the next turn rather than running now.
    if (delayMillis > 0) {
        loop.postAfter(delayMillis, std::move(block));
    } else {
        loop.post(std::move(block));
    }
}

void LoadScripts::answer(Answer answer) {
    // Without a script, a load fills after UNSCRIPTED_FILL_DELAY_MILLIS.
    AdLoadScript script = AdLoadScript::filled(UNSCRIPTED_FILL_DELAY_MILLIS);
    if (!m_next.empty()) {
        script = m_next.front();
        m_next.pop_front();
    }
    if (script.hold) {
        m_held.emplace_back(script, std::move(answer));
        return;
    }
    postToMain(script.delayMillis, [script, answer = std::move(answer)] { answer(script); });
}

bool LoadScripts::releaseHeld() {
    if (m_held.empty()) return false;
    std::pair<AdLoadScript, Answer> held = std::move(m_held.front());
    m_held.pop_front();
    // A released answer runs on the next turn, ignoring the script's own delay.
    postToMain(0, [script = held.first, answer = std::move(held.second)] { answer(script); });
    return true;
}

} // namespace host::vendor::internal
