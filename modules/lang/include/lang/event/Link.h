#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "lang/Object.h"

namespace lang::event {

class EventProcessor;

// The optional owner recorded with a Link; nothing reads it.
class EventListener {
public:
    virtual ~EventListener() = default;
};

// One listener registration made by EventProcessor::doListen: the listener stays registered while
// a lang::Ptr to its Link lives. Event thread only, except that the last reference may be dropped
// on any thread (the processor then finishes the removal on the event thread).
class Link : public Object {
public:
    enum Status : int32_t { Listening = 0, Idle = 1, Detached = 2 };
    // Called with the wanted status; returns the status reached.
    using Handler = std::function<Status(Link*, Status)>;

    Link(Handler handler, EventListener* owner, EventProcessor* processor);
    // Removes a listening registration, then detaches.
    ~Link() override;

    // Registers the listener when the Link is Idle; a Link is registered at most once.
    Status activate();
    Status getStatus() const { return static_cast<Status>(m_status.load(std::memory_order_acquire)); }
    // Unregisters a listening Link, then detaches: the Link never reaches its processor again.
    void detach();

    EventListener* getOwner() const { return m_owner; }
    EventProcessor* getProcessor() const { return m_processor; }

private:
    friend class EventProcessor;

    // Detaches without calling the handler: for a processor whose storage is going away.
    void markDetached() { m_status.store(Detached, std::memory_order_release); }

    Handler m_handler;
    std::atomic<int32_t> m_status{Idle};
    EventListener* m_owner;
    EventProcessor* m_processor;
};

} // namespace lang::event
