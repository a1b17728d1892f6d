#pragma once

#include <map>
#include <string>

#include "ads/detail/View.h"
#include "ads/detail/WebView.h"
#include "lang/Object.h"

namespace kcs::ads {

// The view of banner, expandable and interstitial ads whose content is an image, a web page or a
// piece of HTML, shown in an ad web page. It wraps images and HTML in a page of its own, picks the
// page's rich-media standard, and turns the page's reports into ad states, impressions, clicks and
// links to open. Event thread only.
class RichMediaView : public View, public WebView::Listener {
public:
    // A "custom" track event's name is logged only up to this many bytes.
    static constexpr size_t MAX_CUSTOM_EVENT_BYTES = 64;

    // "type" "ad"; "adType" "banner", "expandable" or "interstitial"; "contentType" "rich-media",
    // "image" or "inline-rich-media". A missing key never matches.
    static bool isEligible(const std::map<std::string, std::string>& ad);
    // `body` in a page of its own without margins; `centred` puts it in the middle of the screen.
    // Used for images, HTML and video end cards.
    static std::string wrapPage(const std::string& body, bool centred);
    // True when `html` loads the MRAID script through a script tag: the first "mraid.js" sits
    // inside a "<script" tag whose "src" comes before it.
    static bool loadsMraidScript(const std::string& html);

    // Place and size in pixels; `scale` is the content's scale.
    RichMediaView(ViewListener* listener, bool newsFeed, int x, int y, int w, int h, float scale);
    ~RichMediaView() override;

    // Loads the ad's "content" as its "contentType" says; without either nothing happens.
    void load(const std::map<std::string, std::string>& ad) override;
    bool show(const std::string& placement) override;
    // False for an interstitial that is not an image: only the ad itself may close it.
    bool hide(const std::string& placement) override;
    bool isVisible() override { return visible; }
    // Forgets the ad and releases the web page; the display limit and visibility stay.
    void reset() override;
    bool isLoading() override { return loading; }
    bool isReady() override { return loaded; }

    // The page's reports.
    void onPageLoaded(WebView& view, bool ok) override;
    void onLinkClicked(WebView& view, const std::string& url) override;
    void onTrackEvent(WebView& view, const std::string& type, const std::string& id) override;
    void onVideoEnded(WebView& view, const std::string& videoId, float percent) override;
    void onVideoStarted(WebView& view) override;
    void onExpanded(WebView& view) override;
    void onCollapsed(WebView& view) override;
    void onHidden(WebView& view) override;

    lang::Ptr<WebView> webView;  // made on the first load, released by reset
    std::string content;         // the page URL, the image URL or the wrapped page loaded
    std::string contentType;
    bool loaded = false;         // the page finished loading
    bool visible = false;        // shown and not yet hidden
    bool loading = false;
    bool track = false;          // the view reports impressions and link clicks itself
    bool linkEmbeddable = false; // links open inside the app
    bool interstitial = false;
    bool newsFeed = false;
    int displayCount = 0;        // shows of the current ad
    int adDisplayTimes = 0;      // the ad's show limit; 0: none
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    float scale = 1.0f;
};

} // namespace kcs::ads
