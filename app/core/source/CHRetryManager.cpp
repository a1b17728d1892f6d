/*
 * Keeps a bounded queue of loads to run again. A load gets a callback, and calling that callback
 * queues the load for a retry. Queued loads run only when retryAllActions is called, which
 * executes each one afresh. After every change to the queue, the delegate is told the new count.
 */
#include "app/core/CHRetryManager.h"

#include <algorithm>
#include <utility>
#include <vector>

void CHRetryManager::executeAction(Load load, std::optional<std::string> key) {
    if (!load) return;
    // m_alive is owned by the manager, so this weak handle expires when the manager is destroyed.
    // That check guards the captured `this`.
    std::weak_ptr<bool> alive = m_alive;
    load([this, alive, load, key] {
        // A load may answer after its manager has gone: the retry is then dropped.
        if (alive.expired()) return;
        enqueue(load, key);
    });
}

void CHRetryManager::enqueue(const Load& load, const std::optional<std::string>& key) {
    if (key) {
        // A keyed load replaces any earlier entry with the same key. Loads without a key are never
        // merged.
        std::erase_if(m_retryBlockQueue, [&](const Entry& entry) { return entry.key == key; });
    }
    m_retryBlockQueue.push_back(Entry{key, [this, load, key] { executeAction(load, key); }});
    while (m_retryBlockQueue.size() > MAX_QUEUED) m_retryBlockQueue.pop_front();
    sendUpdatedCountToDelegate();
}

void CHRetryManager::retryAllActions() {
    std::deque<Entry> snapshot;
    // Swapping the queue out first means loads that fail again are re-queued into a fresh queue
    // while the snapshot runs.
    snapshot.swap(m_retryBlockQueue);
    for (auto& entry : snapshot) entry.run();
    sendUpdatedCountToDelegate();
}

void CHRetryManager::sendUpdatedCountToDelegate() {
    if (auto delegate = m_delegate.lock()) delegate->storedRetryOperationsCountChanged(m_retryBlockQueue.size());
}
