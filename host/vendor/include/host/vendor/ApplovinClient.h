#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/vendor/AdNetworkScript.h"

namespace host::ui {
class Window;
}

// The interstitial and rewarded-video network's client package. On Linux it is a stand-in (see
// AdNetworkScript.h): it records its calls and answers loads as the test scripts them. Its shared
// SDK object keeps its key for the loads' checks and never shows it. Main thread only.
namespace host::vendor::applovin {

// The ad sizes the ad service loads.
enum class AdSize { INTERSTITIAL };

// A loaded ad.
class Ad {
public:
    explicit Ad(int id) : m_id(id) {}
    int id() const { return m_id; }

private:
    int m_id;
};

// What a load reports.
class AdLoadDelegate {
public:
    virtual ~AdLoadDelegate() = default;
    virtual void adServiceDidLoadAd(const std::shared_ptr<Ad>& ad) = 0;
    virtual void adServiceDidFailToLoadAd(int errorCode) = 0;
};

// What a shown ad reports.
class AdDisplayDelegate {
public:
    virtual ~AdDisplayDelegate() = default;
    virtual void adWasDisplayed(Ad& ad) = 0;
    virtual void adWasHidden(Ad& ad) = 0;
    virtual void adWasClicked(Ad& ad) = 0;
};

class Sdk;

// Loads ads for the shared SDK object.
class AdService {
public:
    explicit AdService(Sdk& sdk) : m_sdk(sdk) {}
    // Loads the next ad of `size`; `delegate` (held weakly) hears the outcome. Every load fails
    // when the SDK's key is empty.
    void loadNextAd(AdSize size, std::weak_ptr<AdLoadDelegate> delegate);

private:
    Sdk& m_sdk;
};

// The package's SDK object for one key, kept for the life of the process.
class Sdk {
public:
    // The one object for `key`, made on first request.
    static std::shared_ptr<Sdk> sharedWithKey(const std::string& key);

    AdService& adService() { return m_adService; }
    bool hasKey() const { return !m_key.empty(); }
    // Whether the object was made for `key`; the key itself is not handed out.
    bool isForKey(const std::string& key) const { return m_key == key; }

    explicit Sdk(std::string key) : m_key(std::move(key)), m_adService(*this) {}
    Sdk(const Sdk&) = delete; // its ad service refers to it
    Sdk& operator=(const Sdk&) = delete;

private:
    std::string m_key;
    AdService m_adService;
};

// The package's one-time start-up; later calls do nothing.
void initializeSdk();

// Shows one loaded interstitial over a window. Make it with make_shared.
class InterstitialPresenter : public std::enable_shared_from_this<InterstitialPresenter> {
public:
    explicit InterstitialPresenter(std::shared_ptr<Sdk> sdk) : m_sdk(std::move(sdk)) {}

    // Held weakly; none stops the reports.
    void setAdDisplayDelegate(std::weak_ptr<AdDisplayDelegate> delegate) { m_delegate = std::move(delegate); }
    // adWasDisplayed follows, then adWasHidden once the ad closes.
    void showOver(const std::shared_ptr<host::ui::Window>& window, const std::shared_ptr<Ad>& ad);

    void report(void (AdDisplayDelegate::*what)(Ad&));

private:
    std::shared_ptr<Sdk> m_sdk;
    std::weak_ptr<AdDisplayDelegate> m_delegate;
    std::shared_ptr<Ad> m_ad;
};

// A rewarded video: preloads one ad and shows it. Make it with make_shared.
class RewardedVideo : public std::enable_shared_from_this<RewardedVideo> {
public:
    explicit RewardedVideo(std::shared_ptr<Sdk> sdk) : m_sdk(std::move(sdk)) {}

    // Held weakly; none stops the reports.
    void setAdDisplayDelegate(std::weak_ptr<AdDisplayDelegate> delegate) { m_delegate = std::move(delegate); }
    // Loads the ad; `delegate` (held weakly) hears the outcome.
    void preload(std::weak_ptr<AdLoadDelegate> delegate);
    // Loaded and not shown yet.
    bool isReadyForDisplay() const { return m_ad && !m_shown; }
    // adWasDisplayed follows, then adWasHidden once the video closes. Nothing when not ready.
    void show();

    void report(void (AdDisplayDelegate::*what)(Ad&));

private:
    std::shared_ptr<Sdk> m_sdk;
    std::weak_ptr<AdDisplayDelegate> m_delegate;
    std::shared_ptr<Ad> m_ad;
    bool m_shown = false;
};

// One call the package received.
struct RecordedCall {
    // "initialize", "load", "preload", "show", "click" or "close"
    std::string what;
    bool keyed = false;                        // loads: the SDK object had a key
    std::weak_ptr<host::ui::Window> shownOver; // interstitial shows
    int adId = 0;                              // shows, clicks and closes
    bool watched = false;                      // closes
};

// Test controls. The answer of the next load or preload, in the order scripted.
void scriptNextLoadForTesting(const AdLoadScript& script);
// Answers the oldest held load; false when none is held.
bool releaseHeldLoadForTesting();
// The user taps the shown ad; false when none is shown.
bool clickForTesting();
// The shown ad closes, its video watched to the end or not; false when none is shown.
bool closeShownForTesting(bool watched);
std::vector<RecordedCall> callsForTesting();
// How often the start-up ran since the last reset (at most once).
int initializationsForTesting();
// Forgets scripts, held loads, calls, the shown ad, the start-up and the shared SDK objects.
void resetForTesting();

} // namespace host::vendor::applovin
