#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kcs {

class IdentitySessionBase;

// The server's time, taken from the session service and accepted only with a valid signature made
// with the application's client secret; afterwards the locally elapsed uptime is added to it, so a
// change of the device's clock does not move it.
// Thread-safe: sync on any thread; getTime on any thread, never seeing half of an update.
class NetworkTime {
public:
    // Copies the signing key from `session` now. A null `session` makes every sync end in onError.
    explicit NetworkTime(std::shared_ptr<IdentitySessionBase> session);
    // Stops the service; callbacks not yet delivered are dropped.
    virtual ~NetworkTime();
    NetworkTime(const NetworkTime&) = delete;
    NetworkTime& operator=(const NetworkTime&) = delete;

    // Starts one request and returns at once. Later, on the event thread, exactly one of the two
    // runs (unless this is destroyed first): onTime(seconds since 1970) for an accepted answer, or
    // onError(400, "Signature didn't match") for a forged one and onError(500, message) for a
    // malformed answer, a failed transfer or a refused request. Empty callbacks are skipped.
    void sync(const std::function<void(unsigned long long)>& onTime,
              const std::function<void(int, const std::string&)>& onError);
    // The server's time now, in whole seconds since 1970; 0 until an answer with a non-zero time has
    // been accepted. Sends nothing.
    unsigned long long getTime() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace kcs
