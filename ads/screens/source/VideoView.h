#pragma once

#include <map>
#include <memory>
#include <string>

#include "VideoPlayer.h"
#include "ads/detail/View.h"
#include "core/AsyncServiceBase.h"
#include "core/ContentCache.h"
#include "lang/event/Event.h"

namespace lang::event {
class Link;
}

namespace kcs::ads {

// The view of full-screen video ads: the ad names a progressive video file ("video") or a VAST
// document ("vast") whose wrapper chain the view follows. The file is downloaded into the ad
// manager's content cache when it may be cached, the end card loaded, and then the view reports
// ready; `show` plays the file through a VideoPlayer and passes the player's tracking events on
// as the ad's tracking URLs.
//
// Main thread only; wrapper documents are fetched and read on this view's delivery thread, which
// touches no member but the service base and hands its outcome back as the VAST-result event.
// Held through std::shared_ptr only (see View).
class VideoView : public View, public VideoPlayer::Listener, public core::AsyncServiceBase {
public:
    // A chain holds at most this many wrapper documents, the ad's own included, as the usual limit
    // of VAST players: servers nobody vetted could otherwise keep the view fetching.
    static constexpr int MAX_WRAPPER_DOCUMENTS = 5;

    // `cache` is the ad manager's and outlives no reference this view takes on it.
    VideoView(ViewListener* listener, ContentCache* cache);
    ~VideoView() override;

    // "type" "ad", "adType" "interstitial", "contentType" "video" or "vast".
    static bool isEligible(const std::map<std::string, std::string>& ad);

    void load(const std::map<std::string, std::string>& ad) override;
    // Plays the ready video; false when not ready, already visible, shown as often as allowed, or
    // the cached file was gone (then it is fetched again and ready or failed follows).
    bool show(const std::string& placement) override;
    // Refused (false) except while the view reports a link click.
    bool hide(const std::string& placement) override;
    bool isVisible() override { return m_visible; }
    void reset() override;
    bool isLoading() override { return m_loading; }
    bool isReady() override { return m_ready; }

    // Player reports.
    void onVideoEnded(VideoPlayer& player, bool failed, float percent) override;
    void onVideoTrackEvent(VideoPlayer& player, const std::string& event) override;
    void onCustomControlClicked(VideoPlayer& player, const std::string& control, float percent) override;
    void onEndCardReady(VideoPlayer& player, bool ok) override;
    void onEndCardClick(VideoPlayer& player, const std::string& url) override;
    void onEndCardTrackEvent(VideoPlayer& player, const std::string& type, const std::string& id) override;

    VideoPlayer* getPlayerForTesting() { return m_player.get(); }
    const std::multimap<std::string, std::string>& getTrackingLinksForTesting() const { return m_trackingLinks; }
    const std::string& getVideoUrlForTesting() const { return m_videoUrl; }
    bool isCacheableForTesting() const { return m_cacheable; }

private:
    using Ad = std::map<std::string, std::string>;
    using Pairs = std::multimap<std::string, std::string>;
    // Cacheable in the VAST result: the documents named no delivery (keep the setting), or named
    // "progressive" or something else.
    enum Delivery : int { DELIVERY_NONE = -1, DELIVERY_STREAMING = 0, DELIVERY_PROGRESSIVE = 1 };
    // What a VAST chain gives the view. A failed chain gives the empty result.
    struct VastResult {
        std::string videoUrl;     // the first MediaFile, an http or https URL; empty on failure
        std::string clickThrough; // the first ClickThrough
        Delivery delivery = DELIVERY_NONE;
        Pairs trackingLinks;      // every pair of the chain's documents, tracking events by name
    };

    // The result of a finished chain, from the pairs of all its documents. Throws kcs::Exception
    // when they name no MediaFile or one that is not an http or https URL.
    static VastResult readVastResult(const Pairs& collected);
    void processVast(const Ad& ad, const std::string& content);
    // One hop of a wrapper chain; `depth` wrapper documents were read so far.
    void loadNextVast(const Ad& ad, const std::string& uri, const Pairs& collected, int depth);
    // Reads the finished chain and posts its result, or its failure. Any thread.
    void completeVastParsing(const Ad& ad, const Pairs& collected);
    void postVastResult(const Ad& ad, VastResult result);
    void postVastFailure(const Ad& ad, const std::string& reason);
    void onVastResult(const Ad& ad, const VastResult& result);
    void loadVideo(const Ad& ad, const std::string& extension);
    void finishLoading(bool failed);
    void onFetchFinished(const std::string& url, bool ok);

    // The outcome of VAST processing for the ad.
    const lang::event::Event<void(const Ad&, const VastResult&)> m_vastResult;
    bool m_ready = false;
    bool m_endCardReady = false;
    bool m_visible = false;
    bool m_loading = false;
    bool m_linkEmbeddable = false;
    bool m_cacheable = true;
    bool m_isVast = false;
    bool m_clickInProgress = false;
    int m_shownCount = 0;
    int m_adDisplayTimes = 0;
    Pairs m_trackingLinks;
    std::string m_videoUrl;
    std::string m_link;
    std::string m_landingPage;
    // The extension the first fetch used, so a fetch again finds the same file name.
    std::string m_extension;
    lang::Ptr<VideoPlayer> m_player;
    lang::Ptr<ContentCache> m_contentCache;
    lang::Ptr<lang::event::Link> m_cacheLink;
    lang::Ptr<lang::event::Link> m_vastLink;
    // Last: destroyed first, so no answer reaches the members above while they go.
    core::ServiceLifetime m_lifetime{*this};
};

} // namespace kcs::ads
