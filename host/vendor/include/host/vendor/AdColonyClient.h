#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/vendor/AdNetworkScript.h"

namespace host::ui {
class ViewController;
}

// The zone-based interstitial network's client package. On Linux it is a stand-in (see
// AdNetworkScript.h): it records its calls, answers a configuration with the zones the test made
// known (unscripted: the zones asked for) and answers interstitial requests as scripted.
// Main thread only.
namespace host::vendor::adcolony {

// A zone the network knows.
struct Zone {
    std::string identifier;
};

// Why a request failed.
struct RequestError {
    std::string description;
    std::string recoverySuggestion;
};

// The failure's texts for a scripted failure with `errorCode`.
RequestError requestErrorFor(int errorCode);

// One full-screen ad for a zone. Its handlers run on the main thread; each is optional.
class Interstitial : public std::enable_shared_from_this<Interstitial> {
public:
    using Handler = std::function<void()>;

    explicit Interstitial(std::string zoneId) : m_zoneId(std::move(zoneId)) {}

    void setOpen(Handler handler) { m_open = std::move(handler); }
    void setClose(Handler handler) { m_close = std::move(handler); }
    void setExpire(Handler handler) { m_expire = std::move(handler); }
    const std::string& zoneId() const { return m_zoneId; }
    bool expired() const { return m_expired; }
    // Shows the ad over `controller`: the open handler runs on the next turn and the close
    // handler once it closes. False (and nothing shown) when expired, cancelled or shown before.
    bool showWithPresentingViewController(const std::shared_ptr<host::ui::ViewController>& controller);
    // Gives the ad up: it can no longer be shown; a shown ad closes (its close handler runs).
    void cancel();

    enum class Report { OPEN, CLOSE, EXPIRE };
    // Runs one handler, keeping the ad alive meanwhile.
    void report(Report which);
    void markExpired() { m_expired = true; }
    bool shown() const { return m_shown; }

private:
    std::string m_zoneId;
    Handler m_open;
    Handler m_close;
    Handler m_expire;
    bool m_expired = false;
    bool m_shown = false;
    bool m_cancelled = false;
};

// Configures the package with an application id and zone ids; `completion` gets the zones the
// network knows, on a later turn. Every call configures again.
void configure(const std::string& appId, const std::vector<std::string>& zoneIds,
               std::function<void(const std::vector<Zone>&)> completion);
// Requests an interstitial for `zoneId`: `success` gets the ad or `failure` the error, later.
void requestInterstitial(const std::string& zoneId, std::function<void(std::shared_ptr<Interstitial>)> success,
                         std::function<void(const RequestError&)> failure);

// One call the package received.
struct RecordedCall {
    // "configure", "request", "show", "cancel" or "close"
    std::string what;
    std::string appId;                 // configurations
    std::vector<std::string> zoneIds;  // configurations; the one zone of the others
    std::weak_ptr<host::ui::ViewController> shownOver; // shows
};

// Test controls. The zones the next configurations answer (in place of the zones asked for).
void scriptKnownZonesForTesting(std::optional<std::vector<std::string>> zoneIds);
// The answer of the next interstitial request, in the order scripted.
void scriptNextLoadForTesting(const AdLoadScript& script);
bool releaseHeldLoadForTesting();
// Every interstitial handed out and not yet released, oldest first.
std::vector<std::shared_ptr<Interstitial>> interstitialsForTesting();
// Every live interstitial that is not shown expires; its expire handler runs now. Returns how many.
int expireAllForTesting();
// The shown ad closes; false when none is shown.
bool closeShownForTesting();
std::vector<RecordedCall> callsForTesting();
// Forgets scripts, held loads, calls and the ads.
void resetForTesting();

} // namespace host::vendor::adcolony
