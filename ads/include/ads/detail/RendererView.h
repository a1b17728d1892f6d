#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ads/detail/View.h"
#include "lang/Object.h"

namespace lang::event {
class Link;
}

namespace kcs {
class ContentCache;
}

namespace kcs::ads {

// The view of banner ads that the application draws itself: downloads the content into a cache
// of its own and hands the bytes with their MIME type to the application's renderer. It never
// presents anything; it only reports whether the content is ready. Event thread only.
class RendererView : public View {
public:
    using Renderer = std::function<bool(const std::string& placement, const std::string& mimeType,
                                        const std::vector<uint8_t>& data)>;

    // The size limit of the view's cache, in bytes.
    static constexpr int CACHE_LIMIT = 5242880;

    // "type" "ad", "adType" "banner", "contentType" "image" or "rich-media".
    static bool isEligible(const std::map<std::string, std::string>& ad);
    // The MIME type given to the renderer for a cached file's path.
    static std::string mimeTypeForPath(const std::string& path);

    // The cache's folder is the placement name; it carries the ad code's user-agent line when
    // that is known.
    RendererView(ViewListener* listener, Renderer renderer, const std::string& placement);
    ~RendererView() override;

    // Downloads the ad's "content"; without one nothing happens.
    void load(const std::map<std::string, std::string>& ad) override;
    bool show(const std::string& placement) override;
    bool hide(const std::string& placement) override;
    bool isVisible() override { return false; }
    // Clears `ready` only.
    void reset() override { ready = false; }
    bool isLoading() override { return loading; }
    bool isReady() override { return ready; }

    ContentCache& getCacheForTesting() { return *m_cache; }

    bool ready = false;   // the renderer took the content
    bool loading = false; // a download is under way
    std::string contentUrl;

private:
    void onFetchFinished(const std::string& url, bool ok);

    Renderer m_renderer;
    const std::string m_name;
    lang::Ptr<lang::event::Link> m_link;
    lang::Ptr<ContentCache> m_cache;
};

} // namespace kcs::ads
