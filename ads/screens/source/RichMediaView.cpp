/*
 * Shows one ad in a WebView and turns the web view's reports into `ViewListener` calls. The ad can
 * be a rich-media URL, an image link or inline HTML. `load` creates the WebView once and starts a
 * load; `onPageLoaded` settles `loaded`/`loading` and reports READY or FAILED. `show` presents
 * only a loaded, hidden view that is still under its display limit. `onHidden` reports CLOSED and
 * resets the view once that limit is reached. `show` and `hide` record `placement`, which every
 * later report carries until it is cleared.
 */
#include "ads/detail/RichMediaView.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "ads/detail/ViewEligibility.h"
#include "lang/Analytics.h"

namespace kcs::ads {
namespace {

const char* const MRAID_SCRIPT_NAME = "mraid.js";

std::string valueOf(const std::map<std::string, std::string>& ad, const char* key) {
    const auto found = ad.find(key);
    // A missing key gives an empty string, which `load` treats the same as an absent one.
    return found == ad.end() ? std::string() : found->second;
}

// `text` safe inside a quoted HTML attribute; text without these five characters stays as it is.
std::string escapeAttribute(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Each special character becomes its entity: "a&b" becomes "a&amp;b".
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

// A custom event's name is the page's text: empty, overlong or with control characters, it is
// not an event name.
bool isEventName(const std::string& name) {
    // The limit is counted in bytes, and bytes from 0x80 up are allowed, so multi-byte UTF-8
    // passes.
    if (name.empty() || name.size() > RichMediaView::MAX_CUSTOM_EVENT_BYTES) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// A video's percent, truncated toward zero and kept within the int range.
int wholePercent(float percent) {
    // NaN is the only value unequal to itself; it maps to 0.
    if (!(percent == percent)) return 0;
    if (percent >= 2147483520.0f) return INT_MAX; // the largest float below 2^31
    // -2^31 is exact in float, so values at or below it map to INT_MIN; 99.9 gives 99 and -0.5
    // gives 0.
    if (percent <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(percent);
}

} // namespace

bool RichMediaView::isEligible(const std::map<std::string, std::string>& ad) {
    return internal::richMediaViewIsEligible(ad);
}

std::string RichMediaView::wrapPage(const std::string& body, bool centred) {
    // A centred page makes `html` and `body` fill the viewport and puts the body in a one-cell
    // full-size table with centred text.
    const char* const fill = centred ? "height:100%;width:100%;" : "";
    std::string page =
        "<html><head><meta name=\"viewport\" content=\"initial-scale=1, user-scalable=no\" /><style type=\"text/css\">";
    page += "html{";
    page += fill;
    page += "margin:0;padding:0;border:0;}body{";
    page += fill;
    page += "margin:0;padding:0;border:0;-webkit-user-select:none;-webkit-touch-callout:none;"
            "-webkit-tap-highlight-color: rgba(0,0,0,0);}</style></head><body>";
    if (centred)
        page += "<table style='height:100%;width:100%;margin:0;padding:0;border:0'><tr><td style='vertical-align:midle;"
                "text-align:center'>";
    page += body;
    if (centred) page += "</td></tr></table>";
    page += "</body></html>";
    return page;
}

bool RichMediaView::loadsMraidScript(const std::string& html) {
    // Only the first "mraid.js" is checked. In `<script src="mraid.js">` the tag opens at 0, the
    // name is at 13, "src" is at 8 (< 9), and '>' is at 22 (> 13), so the result is true.
    const size_t name = html.find(MRAID_SCRIPT_NAME);
    if (name == std::string::npos) return false;
    const size_t open = html.rfind('<', name);
    // The tag name is compared case-sensitively, so "<SCRIPT" does not count.
    if (open == std::string::npos || html.compare(open + 1, 6, "script") != 0) return false;
    // "src" must start before the four characters ahead of the name; positions are checked
    // before anything is subtracted.
    if (name < 4) return false;
    // The search for "src" starts just past "<script" and one following character.
    const size_t source = html.find("src", open + 8);
    if (source == std::string::npos || source >= name - 4) return false;
    const size_t close = html.find('>', open);
    return close != std::string::npos && close > name;
}

RichMediaView::RichMediaView(ViewListener* listener, bool newsFeed, int x, int y, int w, int h, float scale)
    : View(listener, &RichMediaView::isEligible), newsFeed(newsFeed), x(x), y(y), w(w), h(h), scale(scale) {}

RichMediaView::~RichMediaView() = default;

void RichMediaView::load(const std::map<std::string, std::string>& ad) {
    const std::string type = valueOf(ad, "contentType");
    // A missing content type or content leaves all earlier state and any current page as they
    // were.
    if (type.empty()) return;
    const std::string body = valueOf(ad, "content");
    if (body.empty()) return;
    interstitial = valueOf(ad, "adType") == "interstitial";
    // The WebView is created once and reused; frame and scale are set only here, so the
    // `interstitial` value of the first load decides them.
    if (!webView) {
        webView = lang::makePtr<WebView>(newsFeed);
        webView->setListener(this);
        // An interstitial keeps the full-screen presentation.
        if (!interstitial) {
            webView->setFrame(x, y, w, h);
            if (scale != 1.0f) webView->setScale(scale);
        }
    }
    if (const auto properties = ad.find("uiProperties"); properties != ad.end())
        webView->setUIProperties(properties->second);
    loaded = false;
    loading = true;
    track = valueOf(ad, "track") == "true";
    linkEmbeddable = valueOf(ad, "linkEmbeddable") == "true";
    displayCount = 0;
    const auto limit = ad.find("adDisplayTimes");
    // 0, also when the key is absent, means no display limit in `show`.
    adDisplayTimes = limit == ad.end() ? 0 : toInt(limit->second);
    const auto standardEntry = ad.find("richMediaStandard");
    // An absent standard means "html"; a present but empty value is passed on as empty.
    const std::string standard = standardEntry == ad.end() ? "html" : standardEntry->second;
    webView->setRichMediaStandard(standard);
    contentType = type;
    // "rich-media" content is loaded as a URL, "image" becomes a link around an image, and
    // "inline-rich-media" is wrapped HTML.
    if (type == "rich-media") {
        content = body;
        webView->load(content);
    } else if (type == "image") {
        content = body;
        const std::string linkPage = "<a href=\"" + escapeAttribute(valueOf(ad, "link")) +
                                     "\" target=\"_blank\"><img src=\"" + escapeAttribute(body) + "\"/></a>";
        webView->loadHtml(wrapPage(linkPage, interstitial));
    } else if (type == "inline-rich-media") {
        bool centred = false;
        if (standard == "html") centred = interstitial;
        else if (standard == "mraid") centred = !loadsMraidScript(body) && interstitial;
        content = wrapPage(body, centred);
        webView->loadHtml(content);
    }
}

bool RichMediaView::show(const std::string& placement) {
    this->placement = placement;
    // `placement` is recorded even when the show is refused.
    if (!webView || !loaded || visible || (adDisplayTimes != 0 && displayCount >= adDisplayTimes)) return false;
    visible = true;
    // A non-interstitial reports its size before the web view is presented.
    if (!interstitial && listener) listener->onSizeChanged(*this, w, h, this->placement);
    if (webView) webView->present();
    if (listener) listener->onStateChanged(*this, VIEW_SHOWN, this->placement);
    // `displayCount` counts successful shows; `onHidden` compares it with `adDisplayTimes`.
    displayCount += 1;
    if (track && listener) listener->onImpression(*this, std::string(), this->placement);
    return true;
}

bool RichMediaView::hide(const std::string& placement) {
    this->placement = placement;
    // An interstitial that is not an image refuses to hide and returns false, though `placement`
    // is already updated.
    if (interstitial && contentType != "image") return false;
    // `visible` stays set until the web view reports `onHidden`.
    if (webView && visible) webView->dismiss(true);
    return true;
}

void RichMediaView::reset() {
    content.clear();
    contentType.clear();
    // Dropping the web view makes the next `load` build a fresh one; `visible` is left for
    // `onHidden` to clear.
    webView.reset();
    loaded = false;
    loading = false;
    displayCount = 0;
}

void RichMediaView::onPageLoaded(WebView&, bool ok) {
    // A report with no load in progress, such as after `reset` or a repeated callback, is ignored.
    if (!loading) return;
    loaded = ok;
    loading = false;
    // A good load while visible reports nothing; otherwise `placement` is cleared first, so READY
    // and FAILED carry an empty placement.
    if (ok && visible) return;
    placement.clear();
    if (listener) listener->onStateChanged(*this, ok ? VIEW_READY : VIEW_FAILED, placement);
}

void RichMediaView::onLinkClicked(WebView&, const std::string& url) {
    if (url.empty()) return;
    // The URL is copied so that the calls below use a string this method holds.
    const std::string link = url;
    if (track && listener) listener->onClick(*this, std::string(), placement);
    // An interstitial closes without animation before the URL is handed to the listener.
    if (interstitial && webView) webView->dismiss(false);
    if (listener) listener->onOpenUrl(*this, link, linkEmbeddable, placement);
}

void RichMediaView::onTrackEvent(WebView&, const std::string& type, const std::string& id) {
    if (type == "impression") {
        if (listener) listener->onImpression(*this, id, placement);
    } else if (type == "click") {
        if (listener) listener->onClick(*this, id, placement);
    } else if (type == "custom") {
        // A custom event is logged only if its id passes `isEventName`; unknown types are ignored.
        if (isEventName(id)) lang::analytics::logEvent(id, {{"placement", placement}});
    }
}

void RichMediaView::onVideoEnded(WebView&, const std::string& videoId, float percent) {
    if (!listener) return;
    listener->onVideoComplete(*this, wholePercent(percent), videoId, placement);
    // SHOWN follows the EXPANDED report that `onVideoStarted` sent.
    listener->onStateChanged(*this, VIEW_SHOWN, placement);
}

void RichMediaView::onVideoStarted(WebView&) {
    if (listener) listener->onStateChanged(*this, VIEW_EXPANDED, placement);
}

void RichMediaView::onExpanded(WebView&) {
    if (visible && listener) listener->onStateChanged(*this, VIEW_EXPANDED, placement);
}

void RichMediaView::onCollapsed(WebView&) {
    // A copy is taken because `hide` assigns its argument to `placement`, which would otherwise be
    // passed by reference to itself.
    const std::string current = placement;
    hide(current);
}

void RichMediaView::onHidden(WebView&) {
    // The page may go here: nothing below touches the web view.
    if (adDisplayTimes >= 1 && displayCount == adDisplayTimes) reset();
    visible = false;
    // A non-interstitial frees its slot by reporting a size of 0 by 0.
    if (!interstitial && listener) listener->onSizeChanged(*this, 0, 0, placement);
    if (listener) listener->onStateChanged(*this, VIEW_CLOSED, placement);
    // `placement` is cleared only after the reports, so CLOSED still carries it.
    placement.clear();
}

} // namespace kcs::ads
