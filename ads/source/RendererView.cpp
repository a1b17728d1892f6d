/*
 * Displays banner ads through a caller-supplied renderer. load starts fetching the ad's "content"
 * URL into a per-placement cache, and the cache's fetchFinished report drives onFetchFinished.
 * That handler passes the bytes and a MIME type taken from the file extension to the renderer,
 * then reports VIEW_READY or VIEW_FAILED to the listener. contentUrl, ready and loading carry the
 * state between the two steps.
 */
#include "ads/detail/RendererView.h"

#include "ads/detail/AdRequester.h"
#include "core/ContentCache.h"
#include "lang/event/EventProcessor.h"

namespace kcs::ads {

namespace {

bool equalsAny(const std::map<std::string, std::string>& ad, const char* key,
               std::initializer_list<const char*> values) {
    const auto found = ad.find(key);
    if (found == ad.end()) return false;
    for (const char* value : values)
        if (found->second == value) return true;
    return false;
}

} // namespace

bool RendererView::isEligible(const std::map<std::string, std::string>& ad) {
    return equalsAny(ad, "type", {"ad"}) && equalsAny(ad, "adType", {"banner"}) &&
           equalsAny(ad, "contentType", {"image", "rich-media"});
}

std::string RendererView::mimeTypeForPath(const std::string& path) {
    std::string extension = ContentCache::extensionFromUrl(path);
    // ASCII lower-casing only, so "PHOTO.JPEG" maps to "image/jpg".
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpg";
    if (extension == "json") return "application/json";
    return "application/octet-stream";
}

RendererView::RendererView(ViewListener* listener, Renderer renderer, const std::string& placement)
    : View(listener, &RendererView::isEligible),
      m_renderer(std::move(renderer)),
      m_name(placement),
      m_cache(lang::makePtr<ContentCache>(placement, CACHE_LIMIT)) {
    const std::string userAgent = AdRequester::getUserAgentHeader();
    // Every fetch from this cache carries the ad code's user-agent line when there is one.
    if (!userAgent.empty()) m_cache->setRequestHeaders({userAgent});
    m_link = lang::event::EventProcessor::getDefault().doListen(
        m_cache->fetchFinished, [this](const std::string& url, bool ok) { onFetchFinished(url, ok); }, true, nullptr);
}

RendererView::~RendererView() {
    m_link = nullptr; // no report reaches a view being destroyed
}

void RendererView::load(const std::map<std::string, std::string>& ad) {
    const auto content = ad.find("content");
    // An ad without "content" leaves the view's state untouched.
    if (content == ad.end()) return;
    contentUrl = content->second;
    ready = false;
    loading = true;
    m_cache->fetchData(contentUrl);
}

bool RendererView::show(const std::string& placement) {
    return View::show(placement);
}

bool RendererView::hide(const std::string& placement) {
    return View::hide(placement);
}

void RendererView::onFetchFinished(const std::string& url, bool ok) {
    // A report for an earlier URL is ignored, since load may have moved on to another.
    if (url != contentUrl) return;
    const std::string path = m_cache->getCachedPath(url);
    const std::string mimeType = mimeTypeForPath(path);
    // Without a cached file the path lookup let go of the fetch's hold already.
    std::vector<uint8_t> data;
    if (!path.empty()) data = m_cache->takeData(url);
    loading = false;
    if (ok && !data.empty()) {
        ready = m_renderer && m_renderer(m_name, mimeType, data);
        if (ready) {
            // The placement is cleared before each report to the listener.
            placement.clear();
            if (listener) listener->onStateChanged(*this, VIEW_READY, placement);
        }
        return;
    }
    ready = false;
    placement.clear();
    if (listener) listener->onStateChanged(*this, VIEW_FAILED, placement);
}

} // namespace kcs::ads
