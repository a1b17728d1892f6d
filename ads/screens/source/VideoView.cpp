/*
 * Loads and shows full-screen video ads. load reads the ad record. A plain video ad goes straight
 * to loadVideo. For a VAST ad, the document is parsed, loadNextVast follows its wrapper chain over
 * HTTP, and the outcome is posted as the m_vastResult event, so onVastResult continues it through
 * the event processor. loadVideo sets up the player's settings, starts the end card, and either
 * fetches the file into the content cache or marks it ready. finishLoading reports ready once both
 * the video and the end card are ready, or reports failure at once. show plays the file, and the
 * player's reports come back through the Listener methods, which turn them into tracking URLs,
 * clicks and state changes.
 */
#include "VideoView.h"

#include <climits>
#include <cmath>

#include "ads/detail/AdRequester.h"
#include "ads/detail/RichMediaView.h"
#include "ads/detail/ViewEligibility.h"
#include "core/Exception.h"
#include "core/Request.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "lang/event/Link.h"
#include "util/JSON.h"

namespace kcs::ads {

namespace {

const char* const TAG = "Ads/VideoView";

// An absent key gives the empty string, so callers cannot tell a missing key from an empty value.
std::string valueOf(const std::map<std::string, std::string>& ad, const char* key) {
    const auto found = ad.find(key);
    return found == ad.end() ? std::string() : found->second;
}

// Equal keys stay in insertion order in a std::multimap, so this is the earliest pair inserted
// under the key; in a merged VAST chain that means the outermost document that names it.
std::string firstOf(const std::multimap<std::string, std::string>& pairs, const char* key) {
    const auto found = pairs.find(key);
    return found == pairs.end() ? std::string() : found->second;
}

// The extension of a cached video file by the media file's MIME type; empty for other types.
std::string extensionForType(const std::string& type) {
    // Built once on first use and never deleted; any type not listed gives an empty extension, and
    // onVastResult then fails the ad.
    static const std::map<std::string, std::string>* const table = new std::map<std::string, std::string>{
        {"video/mp4", "mp4"}, {"video/m4v", "m4v"}, {"video/quicktime", "mov"}, {"video/3gpp", "3gp"}};
    const auto found = table->find(type);
    return found == table->end() ? std::string() : found->second;
}

// floor(p + 0.5), kept within the int range; 0 for NaN.
int halfUp(float percent) {
    // Done in double so the +0.5 and the range checks keep full precision; e.g. 49.5 gives 50,
    // 49.4 gives 49 and -0.5 gives 0.
    const double value = std::floor(static_cast<double>(percent) + 0.5);
    if (std::isnan(value)) return 0;
    // Infinities land here too: +inf clamps to INT_MAX and -inf to INT_MIN.
    if (value <= INT_MIN) return INT_MIN;
    if (value >= INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

// Only http and https reach the player from outside; a file path comes from the cache alone.
bool isWebUrl(const std::string& url) {
    std::string scheme;
    for (char c : url) {
        if (c == ':') break;
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return (scheme == "http" || scheme == "https") && url.size() > scheme.size() + 3 &&
           url.compare(scheme.size(), 3, "://") == 0;
}

} // namespace

VideoView::VideoView(ViewListener* listener, ContentCache* cache)
    : View(listener, &VideoView::isEligible),
      core::AsyncServiceBase(false),
      m_vastResult("VideoView.vastResult"),
      m_contentCache(cache) {
    auto& processor = lang::event::EventProcessor::getDefault();
    // Both listeners capture this; the destructor clears the links that doListen returns here.
    m_vastLink = processor.doListen(
        m_vastResult, [this](const Ad& ad, const VastResult& result) { onVastResult(ad, result); }, true, nullptr);
    if (m_contentCache)
        m_cacheLink = processor.doListen(
            m_contentCache->fetchFinished, [this](const std::string& url, bool ok) { onFetchFinished(url, ok); }, true,
            nullptr);
}

VideoView::~VideoView() {
    // A wrapper answer may still run meanwhile: it touches no member but the service base and
    // the VAST-result event, whose listener goes here, so no report leaves the view.
    reset();
    m_cacheLink = nullptr;
    m_vastLink = nullptr;
    m_contentCache = nullptr;
    m_player = nullptr;
}

bool VideoView::isEligible(const std::map<std::string, std::string>& ad) {
    return internal::videoViewIsEligible(ad);
}

void VideoView::finishLoading(bool failed) {
    // Reports once per load: the guard clears before the listener runs. A failure reports at once;
    // success needs both m_ready and m_endCardReady, so whichever of onFetchFinished and
    // onEndCardReady comes second reports VIEW_READY.
    if (!m_loading) return;
    int state;
    if (failed)
        state = VIEW_FAILED;
    else if (m_ready && m_endCardReady)
        state = VIEW_READY;
    else
        return;
    m_loading = false;
    placement.clear();
    if (listener) listener->onStateChanged(*this, state, placement);
}

void VideoView::load(const std::map<std::string, std::string>& ad) {
    // Created on the first load even if the ad is then rejected, so later loads reuse the same
    // player and listener.
    if (!m_player) {
        m_player = lang::makePtr<VideoPlayer>();
        m_player->setListener(this);
    }
    // These early returns report nothing; the view stays neither loading nor ready.
    if (!VideoPlayer::isAvailable()) return;
    const auto content = ad.find("content");
    if (content == ad.end()) return;
    m_isVast = valueOf(ad, "contentType") == "vast";
    m_linkEmbeddable = valueOf(ad, "linkEmbeddable") == "true";
    m_shownCount = 0;
    // 0 means no limit on shows (see show).
    m_adDisplayTimes = ad.count("adDisplayTimes") ? toInt(valueOf(ad, "adDisplayTimes")) : 0;
    if (m_isVast) {
        processVast(ad, content->second);
        return;
    }
    m_videoUrl = content->second;
    m_link = valueOf(ad, "link");
    // A missing key means cacheable; any value other than "true" means not cacheable.
    m_cacheable = !ad.count("cacheable") || valueOf(ad, "cacheable") == "true";
    if (ad.count("trackingLinks")) {
        try {
            // Expects an object of arrays of strings, e.g. {"Start":["u1","u2"]} adds two pairs
            // under "Start"; a malformed value is logged and loading goes on.
            const util::JSON links = util::JSON::parse(valueOf(ad, "trackingLinks"));
            for (const auto& [key, urls] : links.getMembers())
                for (const util::JSON& url : urls.getArray()) m_trackingLinks.emplace(key, url.getString());
        } catch (const util::JSON::JSONException& e) {
            LANG_LOG(TAG, lang::log::ERROR, "Error parsing tracking links: %s", e.what());
        }
    }
    // Fires the ad's "Error" tracking URLs and reports failure without ever setting m_loading.
    if (!isWebUrl(m_videoUrl)) {
        LANG_LOG(TAG, lang::log::ERROR, "Video URL is not http or https");
        onVideoTrackEvent(*m_player, "Error");
        placement.clear();
        if (listener) listener->onStateChanged(*this, VIEW_FAILED, placement);
        return;
    }
    loadVideo(ad, "");
}

void VideoView::processVast(const Ad& ad, const std::string& content) {
    try {
        const Pairs collected = VideoPlayer::parseVast(content);
        const std::string uri = firstOf(collected, "VASTAdTagURI");
        // A document with a VASTAdTagURI is a wrapper; the first hop counts the ad's own document
        // as depth 1. Exceptions here become a posted failure, so onVastResult always hears back.
        if (!collected.count("VASTAdTagURI"))
            completeVastParsing(ad, collected);
        else
            loadNextVast(ad, uri, collected, 1);
    } catch (const std::exception& e) {
        postVastFailure(ad, e.what());
    }
}

void VideoView::loadNextVast(const Ad& ad, const std::string& uri, const Pairs& collected, int depth) {
    Request request(uri);
    request.addHeader(AdRequester::getUserAgentHeader());
    // Runs on this view's delivery thread: it reads only its arguments and posts the outcome.
    httpGet(
        request,
        [this, ad, collected, depth](net::HttpResponse response) {
            try {
                const Pairs next = VideoPlayer::parseVast(response.body);
                const bool wrapper = next.count("VASTAdTagURI") != 0;
                const std::string nextUri = firstOf(next, "VASTAdTagURI");
                if (wrapper) {
                    // A URI already in the chain is refused, e.g. A → B → A stops at the second A.
                    const auto [begin, end] = collected.equal_range("VASTAdTagURI");
                    for (auto it = begin; it != end; ++it)
                        if (it->second == nextUri) throw Exception("Duplicate URIs found - possible loop detected");
                    // Example with the limit at 5: from depth 4 a further wrapper gives 5 and
                    // continues; from depth 5 a further wrapper gives 6 and fails, so at most five
                    // wrapper documents precede the final one.
                    if (depth + 1 > MAX_WRAPPER_DOCUMENTS) throw Exception("Too many wrapper documents");
                }
                Pairs merged = collected;
                // The new document's pairs go after the earlier ones, so firstOf keeps preferring
                // outer values while every document's tracking URLs accumulate.
                for (const auto& pair : next) merged.insert(merged.end(), pair);
                if (wrapper)
                    loadNextVast(ad, nextUri, merged, depth + 1);
                else
                    completeVastParsing(ad, merged);
            } catch (const std::exception& e) {
                postVastFailure(ad, e.what());
            }
        },
        [this, ad](const net::HttpError&& error) { postVastFailure(ad, error.message); }, false);
}

VideoView::VastResult VideoView::readVastResult(const Pairs& collected) {
    if (!collected.count("MediaFile")) throw Exception("No MediaFile provided");
    VastResult result;
    result.videoUrl = firstOf(collected, "MediaFile");
    if (!isWebUrl(result.videoUrl)) throw Exception("MediaFile is not an http or https URL");
    result.clickThrough = firstOf(collected, "ClickThrough");
    if (collected.count("delivery"))
        result.delivery = firstOf(collected, "delivery") == "progressive" ? DELIVERY_PROGRESSIVE : DELIVERY_STREAMING;
    // Every collected pair is kept, so onVideoTrackEvent finds event names such as "Error" or
    // "ClickTracking" from any document of the chain.
    result.trackingLinks = collected;
    return result;
}

void VideoView::completeVastParsing(const Ad& ad, const Pairs& collected) {
    try {
        postVastResult(ad, readVastResult(collected));
    } catch (const std::exception& e) {
        postVastFailure(ad, e.what());
    }
}

void VideoView::postVastResult(const Ad& ad, VastResult result) {
    // Enqueued rather than called, so onVastResult runs through the event processor whichever
    // thread posted it.
    lang::event::EventProcessor::getDefault().enqueue(0, 0.0f, m_vastResult, ad, std::move(result));
}

void VideoView::postVastFailure(const Ad& ad, const std::string& reason) {
    LANG_LOG(TAG, lang::log::ERROR, "Failed to get video URI: %s", reason.c_str());
    // The empty result's empty videoUrl makes onVastResult report VIEW_FAILED.
    postVastResult(ad, VastResult{});
}

void VideoView::onVastResult(const Ad& ad, const VastResult& result) {
    m_trackingLinks = result.trackingLinks;
    m_videoUrl = result.videoUrl;
    m_link = result.clickThrough;
    // With no delivery named in the chain, the view keeps its existing cacheable setting.
    if (result.delivery != DELIVERY_NONE) m_cacheable = result.delivery == DELIVERY_PROGRESSIVE;
    // Uses the first "type" pair, e.g. "video/mp4" gives "mp4"; an unknown type fails the ad even
    // when its URL is valid.
    const std::string extension = extensionForType(firstOf(m_trackingLinks, "type"));
    if (!m_videoUrl.empty() && !extension.empty()) {
        loadVideo(ad, extension);
        return;
    }
    if (m_player) onVideoTrackEvent(*m_player, "Error");
    placement.clear();
    if (listener) listener->onStateChanged(*this, VIEW_FAILED, placement);
}

void VideoView::loadVideo(const Ad& ad, const std::string& extension) {
    std::string ui = valueOf(ad, "uiProperties");
    const bool rewardable = valueOf(ad, "rewardable") == "true";
    const bool percentGiven = ad.count("videoCompletePercentage") != 0;
    const int percent = percentGiven ? toInt(valueOf(ad, "videoCompletePercentage")) : -1;
    // Otherwise the ad's uiProperties go to the player unchanged; settings that fail to parse are
    // logged and also passed on as given.
    if (percent >= 0 || rewardable || m_link.empty()) {
        try {
            // No settings at all are an empty object, so a linkless ad still hides its link button.
            util::JSON json = ui.empty() ? util::JSON(util::JSON::Members{}) : util::JSON::parse(ui);
            json.checkType(util::JSON::Type::Object);
            json["linkDisabled"] = util::JSON(m_link.empty());
            json["rewardable"] = util::JSON(rewardable);
            // Only a threshold the ad asked for: -1 would count every skip as complete.
            if (percentGiven || rewardable) json["videoCompletePercentage"] = util::JSON(percent);
            ui = json.toString(false);
        } catch (const util::JSON::JSONException& e) {
            LANG_LOG(TAG, lang::log::ERROR, "Error parsing uiProperties: %s", e.what());
        }
    }
    m_player->setMode(2, ui);
    m_landingPage = valueOf(ad, "landingPage");
    // With no landing page there is no end card to wait for, so that half of readiness holds at
    // once.
    m_endCardReady = m_landingPage.empty();
    if (!m_landingPage.empty()) {
        const std::string standard = valueOf(ad, "richMediaStandard");
        // An MRAID end card is a fragment of HTML: it goes into the rich-media view's own page.
        if (standard == "mraid") m_landingPage = RichMediaView::wrapPage(m_landingPage, false);
        m_player->loadEndCard(m_landingPage, standard);
    }
    // Set before the fetch or finishLoading, both of whose results are ignored unless a load is
    // pending.
    m_loading = true;
    m_extension = extension;
    if (m_cacheable) {
        // The outcome arrives later through onFetchFinished for this URL.
        m_contentCache->fetch(m_videoUrl, extension);
    } else {
        // A video that is not cached plays from its URL, so it is ready now; VIEW_READY still
        // waits for the end card.
        m_ready = true;
        finishLoading(false);
    }
}

void VideoView::onFetchFinished(const std::string& url, bool ok) {
    // Results for other URLs, or any that arrive while no load is pending, are ignored.
    if (!m_loading || url != m_videoUrl) return;
    if (!ok && m_player) onVideoTrackEvent(*m_player, "Error");
    m_ready = ok;
    finishLoading(!ok);
}

bool VideoView::show(const std::string& where) {
    placement = where;
    if (!m_player || !m_ready || !m_endCardReady || m_visible) return false;
    // Example: with adDisplayTimes 2, the third show is refused.
    if (m_adDisplayTimes != 0 && m_shownCount >= m_adDisplayTimes) return false;
    const std::string path = m_cacheable ? m_contentCache->getCachedPath(m_videoUrl) : m_videoUrl;
    // An empty path means the cached file is gone: the view goes back to loading with the first
    // fetch's extension, and the answer comes through onFetchFinished.
    if (path.empty()) {
        m_ready = false;
        m_loading = true;
        m_contentCache->fetch(m_videoUrl, m_extension);
        return false;
    }
    m_visible = true;
    m_player->load(path);
    m_player->present();
    if (listener) listener->onStateChanged(*this, VIEW_SHOWN, placement);
    ++m_shownCount;
    return true;
}

bool VideoView::hide(const std::string& where) {
    placement = where;
    // m_clickInProgress is true only during onCustomControlClicked's onOpenUrl call, so only a
    // listener reacting to that click can hide the view.
    if (!m_player || !m_visible || !m_clickInProgress) return false;
    m_visible = false;
    m_player->dismiss();
    if (listener) listener->onStateChanged(*this, VIEW_CLOSED, placement);
    placement.clear();
    return true;
}

void VideoView::reset() {
    // Only a file that was actually fetched is released: ready, cacheable, with a URL and a cache.
    if (m_ready && m_cacheable && !m_videoUrl.empty() && m_contentCache) m_contentCache->release(m_videoUrl);
    m_ready = false;
    m_endCardReady = false;
    m_loading = false;
    m_trackingLinks.clear();
}

void VideoView::onVideoEnded(VideoPlayer&, bool, float percent) {
    // The percentage is rounded half up, e.g. 99.6 becomes 100.
    if (listener) listener->onVideoComplete(*this, halfUp(percent), "", placement);
    // After the last allowed show the view resets and so releases its cached file; with no limit
    // (0) a count of 1 or more after a show never matches.
    if (m_shownCount == m_adDisplayTimes) reset();
    if (m_visible) {
        m_visible = false;
        if (listener) listener->onStateChanged(*this, VIEW_CLOSED, placement);
        placement.clear();
    }
}

void VideoView::onVideoTrackEvent(VideoPlayer&, const std::string& event) {
    // A copy: a listener may reset the view while the URLs go out.
    const auto [begin, end] = m_trackingLinks.equal_range(event);
    std::vector<std::string> urls;
    for (auto it = begin; it != end; ++it) urls.push_back(it->second);
    // Each pair under the event name gives one onTrack3rdParty call, e.g. two "Error" URLs give
    // two calls.
    for (const auto& url : urls)
        if (listener) listener->onTrack3rdParty(*this, url, placement);
}

void VideoView::onCustomControlClicked(VideoPlayer& player, const std::string& control, float percent) {
    // Only the "link" control is acted on.
    if (control != "link") return;
    onVideoTrackEvent(player, "ClickTracking");
    if (listener) listener->onVideoClick(*this, halfUp(percent), "", placement);
    // Lets hide succeed while the listener handles this URL.
    m_clickInProgress = true;
    if (listener) listener->onOpenUrl(*this, m_link, m_linkEmbeddable, placement);
    m_clickInProgress = false;
}

void VideoView::onEndCardReady(VideoPlayer&, bool ok) {
    // A failed end card fails the load; a ready one reports VIEW_READY only if the video is ready
    // too.
    m_endCardReady = ok;
    finishLoading(!ok);
}

void VideoView::onEndCardClick(VideoPlayer&, const std::string& url) {
    if (listener) listener->onOpenUrl(*this, url, m_linkEmbeddable, placement);
}

void VideoView::onEndCardTrackEvent(VideoPlayer&, const std::string& type, const std::string& id) {
    // Track types other than "impression" and "click" are dropped.
    if (type == "impression") {
        if (listener) listener->onImpression(*this, id, placement);
    } else if (type == "click") {
        if (listener) listener->onClick(*this, id, placement);
    }
}

} // namespace kcs::ads
