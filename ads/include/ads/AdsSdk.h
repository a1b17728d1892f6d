#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "lang/Object.h"

// The contract between the ad code and the adaptors that show ads of other ad networks, and the
// bridge through which the network ad view drives one adaptor. Main thread (the event thread)
// only, everything in this header.
namespace kcs::ads {

// The ad types an adaptor factory is asked for.
constexpr int ADS_SDK_INTERSTITIAL = 0;
constexpr int ADS_SDK_BANNER = 1;
constexpr int ADS_SDK_REWARDED_VIDEO = 2;

// What an adaptor reports. Adaptors never delete a delegate through this interface.
class AdsSdkInterfaceDelegate {
public:
    // True: an ad is loaded and can be presented. False: loading failed, no fill, an invalid
    // configuration, or the ad expired.
    virtual void onAdReady(bool ready) = 0;
    virtual void onAdShown() = 0;
    // `completed`: the ad ran to its end (for a rewarded video: the reward was earned).
    virtual void onAdHidden(bool completed) = 0;
    // The user clicked the ad and leaves the application.
    virtual void onClick() = 0;
    // The size of a shown banner, in pixels.
    virtual void onAdSizeChanged(int width, int height) = 0;
    // Asks the host to download `url` into its content cache; answered through
    // AdsSdkCachingResult::setCachingResult.
    virtual void onCachingRequest(const std::string& url, const std::string& extension) = 0;
    virtual void onUrlOpenRequest(const std::string& url) = 0;

protected:
    ~AdsSdkInterfaceDelegate() = default;
};

// One adaptor object, serving one load. Expected use: setDelegate, load, then one onAdReady; on
// true, present leads to onAdShown and later onAdHidden; poke may come at any time and is
// answered by onAdReady; before the adaptor is released its delegate is set to none.
class AdsSdkInterface {
public:
    virtual ~AdsSdkInterface() = default;

    // The delegate to report to; not owned. None detaches the adaptor: it reports nothing more
    // and leaves any shared network delegate it joined. An adaptor reads its delegate again
    // before every report, since a report may detach it.
    virtual void setDelegate(AdsSdkInterfaceDelegate* delegate) = 0;
    // Starts loading with the network configuration; the outcome comes through onAdReady, at once
    // or later.
    virtual void load(const std::map<std::string, std::string>& config) = 0;
    // Reports readiness again through onAdReady (banners always answer not ready).
    virtual void poke() = 0;
    // Shows the loaded ad over the host's root view controller; when nothing can be shown the
    // adaptor answers onAdHidden(false) or onAdReady(false).
    virtual void present() = 0;
    // Takes a shown banner away; most full-screen adaptors do nothing.
    virtual void dismiss() = 0;
};

// Implemented by the adaptors that ask for downloads: the answer to onCachingRequest, with the
// local path of the file (empty on failure).
class AdsSdkCachingResult {
public:
    virtual void setCachingResult(const std::string& path, bool success) = 0;

protected:
    ~AdsSdkCachingResult() = default;
};

// Makes an adaptor for an ad type, or none when the network does not serve that type.
using AdsSdkFactory = std::function<std::shared_ptr<AdsSdkInterface>(int adType)>;

// The process-wide registry of adaptor factories, by class name (the network name followed by
// "Sdk", compared byte for byte). Registering a name again replaces its factory.
void registerAdsSdk(const std::string& className, AdsSdkFactory factory);
// Forgets one name; for tests that register fakes.
void unregisterAdsSdkForTesting(const std::string& className);
// The factory registered under `className`, or an empty function.
AdsSdkFactory findAdsSdk(const std::string& className);

// Drives one adaptor: finds it by network name, hands it the configuration as texts and turns its
// reports into Listener calls. Held through lang::Ptr.
class AdsSdk : public lang::Object {
public:
    // The adaptor's reports, with the bridge that forwards them. A listener may release the bridge
    // inside a report.
    class Listener {
    public:
        virtual void onAdReady(AdsSdk& sdk, bool ready) = 0;
        virtual void onAdShown(AdsSdk& sdk) = 0;
        virtual void onAdHidden(AdsSdk& sdk, bool completed) = 0;
        virtual void onClick(AdsSdk& sdk) = 0;
        virtual void onAdSizeChanged(AdsSdk& sdk, int width, int height) = 0;
        virtual void onCachingRequest(AdsSdk& sdk, const std::string& url, const std::string& extension) = 0;
        virtual void onUrlOpenRequest(AdsSdk& sdk, const std::string& url) = 0;

    protected:
        ~Listener() = default;
    };

    class Impl;

    explicit AdsSdk(int adType);
    // Detaches the adaptor at once; it and the forwarding delegate are released on the next turn
    // of the main queue, so an adaptor still on the stack stays alive.
    ~AdsSdk() override;

    // Not owned; none drops the reports.
    void setListener(Listener* listener);
    // Detaches and drops the current adaptor, then makes one from the factory registered as
    // `sdkName` + "Sdk" for this bridge's ad type and loads it with `config` (a JSON object's
    // text). Without such an adaptor the listener hears onAdReady(false) before this returns.
    void load(const std::string& sdkName, const std::string& config);
    // The adaptor's operations of the same name; nothing without an adaptor.
    void poke();
    void present();
    void dismiss();
    // Passed on only to an adaptor that implements AdsSdkCachingResult.
    void setCachingResult(const std::string& path, bool success);

    int getAdTypeForTesting() const;

private:
    lang::Ptr<Impl> m_impl;
};

// The adaptor configuration from a JSON object's text: one entry per member, String values as
// their text, every other value as its compact JSON text. A text that is no JSON object gives an
// empty map and an ERROR log (tag "Ads/AdsSdk").
std::map<std::string, std::string> jsonToDictionary(const std::string& config);

} // namespace kcs::ads
