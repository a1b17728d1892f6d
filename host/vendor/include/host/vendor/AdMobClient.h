#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/ui/View.h"
#include "host/vendor/AdNetworkScript.h"

namespace host::ui {
class ViewController;
}

// The banner and interstitial network's client package. On Linux it is a stand-in (see
// AdNetworkScript.h): it records its calls and answers loads as the test scripts them.
// Main thread only.
namespace host::vendor::admob {

// The test-device id that stands for the simulator.
constexpr const char* SIMULATOR_TEST_DEVICE_ID = "STAND-IN-SIMULATOR";

// One ad request: the child-directed tag and the test devices.
class Request {
public:
    void setTagForChildDirectedTreatment(bool childDirected) { m_childDirected = childDirected; }
    void setTestDevices(std::vector<std::string> devices) { m_testDevices = std::move(devices); }

    bool tagForChildDirectedTreatment() const { return m_childDirected; }
    const std::vector<std::string>& testDevices() const { return m_testDevices; }

private:
    bool m_childDirected = false;
    std::vector<std::string> m_testDevices;
};

class BannerView;

// What a banner view reports.
class BannerViewDelegate {
public:
    virtual ~BannerViewDelegate() = default;
    virtual void bannerDidReceiveAd(BannerView& banner) = 0;
    virtual void bannerDidFailToReceiveAd(BannerView& banner, int errorCode) = 0;
    virtual void bannerWillPresentScreen(BannerView& banner) = 0;
    virtual void bannerWillDismissScreen(BannerView& banner) = 0;
    virtual void bannerDidDismissScreen(BannerView& banner) = 0;
    virtual void bannerWillLeaveApplication(BannerView& banner) = 0;
};

// A banner: a view of the given size that loads one ad into itself. Make it with make_shared.
class BannerView : public host::ui::View {
public:
    explicit BannerView(const host::ui::Size& size);

    std::string className() const override { return "AdBannerView"; }

    void setAdUnitId(std::string adUnitId) { m_adUnitId = std::move(adUnitId); }
    const std::string& adUnitId() const { return m_adUnitId; }
    // Held weakly; none stops the reports.
    void setDelegate(std::weak_ptr<BannerViewDelegate> delegate) { m_delegate = std::move(delegate); }
    void setRootViewController(std::weak_ptr<host::ui::ViewController> controller) {
        m_rootViewController = std::move(controller);
    }
    std::shared_ptr<host::ui::ViewController> rootViewController() const { return m_rootViewController.lock(); }
    // Loads an ad; the outcome comes as bannerDidReceiveAd or bannerDidFailToReceiveAd.
    void loadRequest(const Request& request);

    // Reports through the delegate, if it is still there.
    void report(void (BannerViewDelegate::*what)(BannerView&));

private:
    std::string m_adUnitId;
    std::weak_ptr<BannerViewDelegate> m_delegate;
    std::weak_ptr<host::ui::ViewController> m_rootViewController;
};

class Interstitial;

// What an interstitial reports.
class InterstitialDelegate {
public:
    virtual ~InterstitialDelegate() = default;
    virtual void interstitialDidReceiveAd(Interstitial& ad) = 0;
    virtual void interstitialDidFailToReceiveAd(Interstitial& ad, int errorCode) = 0;
    virtual void interstitialWillPresentScreen(Interstitial& ad) = 0;
    virtual void interstitialWillDismissScreen(Interstitial& ad) = 0;
    virtual void interstitialDidDismissScreen(Interstitial& ad) = 0;
    virtual void interstitialWillLeaveApplication(Interstitial& ad) = 0;
};

// A full-screen ad for one ad unit, shown once. Make it with make_shared.
class Interstitial : public std::enable_shared_from_this<Interstitial> {
public:
    explicit Interstitial(std::string adUnitId) : m_adUnitId(std::move(adUnitId)) {}

    const std::string& adUnitId() const { return m_adUnitId; }
    // Held weakly; none stops the reports.
    void setDelegate(std::weak_ptr<InterstitialDelegate> delegate) { m_delegate = std::move(delegate); }
    // Loads the ad; the outcome comes as interstitialDidReceiveAd or interstitialDidFailToReceiveAd.
    void loadRequest(const Request& request);
    // Loaded and not shown yet.
    bool isReady() const { return m_ready; }
    // Shows the ad over `controller`'s screen: interstitialWillPresentScreen follows, then, once it
    // closes, interstitialWillDismissScreen and interstitialDidDismissScreen. Nothing when not ready.
    void presentFromRootViewController(const std::shared_ptr<host::ui::ViewController>& controller);

    // Reports through the delegate, if it is still there.
    void report(void (InterstitialDelegate::*what)(Interstitial&));

private:
    std::string m_adUnitId;
    std::weak_ptr<InterstitialDelegate> m_delegate;
    bool m_ready = false;
    bool m_loading = false;
};

// One call the package received.
struct RecordedCall {
    // "banner load", "interstitial load", "interstitial present", "click" or "close"
    std::string what;
    std::string adUnitId;
    bool childDirected = false;
    std::vector<std::string> testDevices;
    host::ui::Size size;                                // banner loads
    std::weak_ptr<host::ui::ViewController> shownOver; // presentations
    bool watched = false;                               // closes
};

// Test controls. The answer of the next load (banner or interstitial), in the order scripted.
void scriptNextLoadForTesting(const AdLoadScript& script);
// Answers the oldest held load; false when none is held.
bool releaseHeldLoadForTesting();
// The user taps the shown interstitial, or else the latest loaded banner, and leaves the app;
// false when there is neither.
bool clickForTesting();
// The shown interstitial closes; `watched` is only recorded, as this network reports no reward.
// False when none is shown.
bool closeShownForTesting(bool watched);
// Every call since the last reset, oldest first.
std::vector<RecordedCall> callsForTesting();
// Forgets scripts, held loads, calls and the shown ads.
void resetForTesting();

} // namespace host::vendor::admob
