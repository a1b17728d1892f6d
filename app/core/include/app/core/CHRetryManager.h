#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Told how many loads wait for a retry after every change of the queue.
class CHRetryManagerProtocol {
public:
    virtual ~CHRetryManagerProtocol() = default;
    virtual void storedRetryOperationsCountChanged(size_t count) = 0;
};

// Keeps the loads that failed for want of a network until the owner asks to run them again.
// Main thread only.
class CHRetryManager {
public:
    using RetryBlock = std::function<void()>;
    using Load = std::function<void(RetryBlock retry)>;

    // The queue keeps the newest entries up to this many.
    static constexpr size_t MAX_QUEUED = 64;

    // Runs `load` now with a retry block; each call of that block queues the load once more. A
    // queued entry with the same (present) key is replaced, the new entry going to the end.
    void executeAction(Load load, std::optional<std::string> key = std::nullopt);
    // Empties the queue, then runs each entry it held in order (a load that asks for a retry while
    // this runs is queued again), then reports the queue length.
    void retryAllActions();
    void sendUpdatedCountToDelegate();

    size_t queuedCount() const { return m_retryBlockQueue.size(); }
    // Held weakly: the owner is usually the delegate.
    void setDelegate(std::weak_ptr<CHRetryManagerProtocol> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<CHRetryManagerProtocol> delegate() const { return m_delegate.lock(); }

private:
    struct Entry {
        std::optional<std::string> key;
        RetryBlock run;
    };
    void enqueue(const Load& load, const std::optional<std::string>& key);

    std::deque<Entry> m_retryBlockQueue;
    std::weak_ptr<CHRetryManagerProtocol> m_delegate;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
