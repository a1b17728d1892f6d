#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::ui {
class ViewController;
}

// The video network's client package: one shared SDK object with a single delegate. On Linux it
// is a stand-in: it records its calls; an ad is playable only when the test makes it so; a played
// ad reports its show on the next turn of the main run loop and closes when the test says. The
// delegate is held weakly and kept alive while it reports. Main thread only.
namespace host::vendor::vungle {

// The play option that makes an ad rewarded (a boolean).
constexpr const char* INCENTIVIZED_OPTION = "incentivized";
// The close report's view information: whether the video was watched to its end.
constexpr const char* COMPLETED_VIEW_KEY = "completedView";

using Options = std::map<std::string, bool>;
using ViewInfo = std::map<std::string, bool>;

class SdkDelegate {
public:
    virtual ~SdkDelegate() = default;
    virtual void vungleAdPlayabilityUpdate(bool playable) = 0;
    virtual void vungleWillShowAd() = 0;
    virtual void vungleWillCloseAd(const ViewInfo& info, bool willPresentProductSheet) = 0;
    virtual void vungleWillCloseProductSheet() = 0;
};

class Sdk {
public:
    static Sdk& shared();

    void setDelegate(std::weak_ptr<SdkDelegate> delegate);
    void start(const std::string& appId);
    bool isAdPlayable() const;
    // Plays the ad over `controller`; the error's description when it cannot.
    std::optional<std::string> playAd(const std::shared_ptr<host::ui::ViewController>& controller,
                                      const Options& options);
};

// One call the package received.
struct RecordedCall {
    std::string what;  // "start", "play" or "close"
    std::string appId; // starts
    Options options;   // plays
    std::weak_ptr<host::ui::ViewController> shownOver; // plays
};

// Test controls. Sets whether an ad is playable; with `report`, the delegate hears it.
void setPlayableForTesting(bool playable, bool report = true);
// The next play fails with this description.
void scriptNextPlayErrorForTesting(const std::string& description);
// The ad on screen closes, watched or not, with or without a product sheet after it; false when
// none is shown.
bool closeShownForTesting(bool completedView, bool productSheet = false);
// The product sheet after a close closes; false when none is open.
bool closeProductSheetForTesting();
std::vector<RecordedCall> callsForTesting();
// Forgets the delegate, playability, scripts, calls and the ad on screen.
void resetForTesting();

} // namespace host::vendor::vungle
