#pragma once

#include <memory>
#include <string>
#include <vector>

namespace host::ui {
class ViewController;
}

// The placement-based video network's client package, with a single delegate for the whole
// process. On Linux it is a stand-in: it records its calls; a placement is ready only when the
// test makes it so, and the reports come when the test asks for them, except the start of a shown
// ad, which follows the show on the next turn of the main run loop. The delegate is held weakly
// and kept alive while it reports. Main thread only.
namespace host::vendor::unityads {

// How a shown ad finished.
enum FinishState { FINISH_ERROR = 0, FINISH_SKIPPED = 1, FINISH_COMPLETED = 2 };

class Delegate {
public:
    virtual ~Delegate() = default;
    virtual void unityAdsReady(const std::string& placementId) = 0;
    virtual void unityAdsDidError(int error, const std::string& message) = 0;
    virtual void unityAdsDidStart(const std::string& placementId) = 0;
    virtual void unityAdsDidFinish(const std::string& placementId, int state) = 0;
};

// Starts the package for a game; `delegate` hears every report from now on (a later call
// replaces it).
void initialize(const std::string& gameId, std::weak_ptr<Delegate> delegate);
bool isReady(const std::string& placementId);
// Shows the placement's ad over `controller`; it is no longer ready. Nothing when not ready.
void show(const std::shared_ptr<host::ui::ViewController>& controller, const std::string& placementId);

// One call the package received.
struct RecordedCall {
    std::string what;        // "initialize" or "show"
    std::string id;          // the game id or the placement id
    std::weak_ptr<host::ui::ViewController> shownOver; // shows
};

// Test controls. Readiness of a placement, without a report.
void setReadyForTesting(const std::string& placementId, bool ready);
// The placement becomes ready and the delegate hears so.
void reportReadyForTesting(const std::string& placementId);
void reportStartedForTesting(const std::string& placementId);
void reportFinishedForTesting(const std::string& placementId, int state);
void reportErrorForTesting(int error, const std::string& message);
std::vector<RecordedCall> callsForTesting();
// Forgets the delegate, readiness, the start-ups and calls.
void resetForTesting();

} // namespace host::vendor::unityads
