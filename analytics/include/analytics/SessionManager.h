#pragma once

#include <map>
#include <memory>
#include <string>

namespace kcs {
class IdentitySessionBase;
}

namespace kcs::analytics {

class AnalyticsLogListener;
class EventDispatcher;
class EventQueue;

// The application's analytics pipeline: a queue, its listener on the framework's analytics hand-off
// while started, and the dispatcher that stores and uploads. Main thread only.
class SessionManager {
public:
    // How many pushes wake the dispatcher.
    static constexpr int NOTIFY_INTERVAL = 30;
    static constexpr int PERIOD_MILLIS = 60000;
    // The compressed size limit of the stored-log file.
    static constexpr int MAX_STORED_BYTES = 5000000;
    // The event sent at every start with the device's identifiers.
    static constexpr const char* PLATFORM_IDS_EVENT = "PlatformIDs";

    // Builds the queue, the dispatcher and the listener; starts nothing.
    explicit SessionManager(std::shared_ptr<IdentitySessionBase> session);
    // Stops, then destroys the listener, the dispatcher (which writes what is still queued to the
    // file) and the queue.
    virtual ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Registers the listener, starts the dispatcher and sends "PlatformIDs" when the device has
    // identifiers. Nothing while started.
    void start();
    // Unregisters the listener and stops the dispatcher. Nothing while stopped.
    void stop();
    // Hands the event to the framework's analytics hand-off. Any thread.
    static void logEvent(const std::string& name, const std::map<std::string, std::string>& parameters);

    EventDispatcher& dispatcherForTesting() { return *m_dispatcher; }
    EventQueue& queueForTesting() { return *m_queue; }

private:
    std::unique_ptr<EventQueue> m_queue;
    std::unique_ptr<EventDispatcher> m_dispatcher;
    std::unique_ptr<AnalyticsLogListener> m_listener;
    bool m_started = false;
};

} // namespace kcs::analytics
