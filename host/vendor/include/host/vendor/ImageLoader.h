#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/ui/Image.h"
#include "host/ui/Label.h"

namespace host::vendor {

// The image loading and caching client: loads http(s) URLs into image views through host/net,
// decodes them off the main thread within host/ui's image limits and keeps the decoded images in
// a bounded memory cache (least recently used goes first). A URL that failed is not asked again
// unless the caller says to retry failed URLs. Any other scheme (file, data, ...) is refused: a
// server's URL never reads local files. Main thread only; completions always arrive on a later
// turn of the main run loop.
class ImageLoader {
public:
    // Decoded images kept in memory.
    static constexpr size_t CACHE_CAPACITY = 200;

    // `error` is set exactly when `image` is null.
    using Completion =
        std::function<void(const std::shared_ptr<const host::ui::Image>& image, const std::optional<std::string>& error)>;
    using PrefetchCompletion = std::function<void(size_t finished, size_t skipped)>;

    static ImageLoader& shared();

    // Shows `placeholder` in `view` at once (the image itself on a memory hit), then the loaded
    // image. A later load into the same view, or `cancel`, drops this one: its completion is never
    // called. Nor is it once the view is gone. `completion` may be null.
    void load(const std::shared_ptr<host::ui::ImageView>& view, const std::string& url,
              std::shared_ptr<const host::ui::Image> placeholder, bool retryFailed, Completion completion);
    void cancel(const host::ui::ImageView* view);

    // Loads `urls` into the cache; each URL independently. `completion` (may be null) gets how many
    // loaded and how many failed or were refused, once all have ended.
    void prefetch(const std::vector<std::string>& urls, bool retryFailed, PrefetchCompletion completion);

    // The cached image of `url`, or null.
    std::shared_ptr<const host::ui::Image> cachedImage(const std::string& url);

    // How many image views wait for a load of theirs to end (well or not), so that a scripted run
    // can wait for the pictures it shows. A view gone meanwhile counts until its answer comes; a
    // view given a cached picture does not count, since it shows its picture already.
    size_t loadsInFlight() const;

    // ---- Test controls ----------------------------------------------------------------------
    // What a scripted URL answers, instead of the network.
    struct ScriptedUrl {
        std::shared_ptr<const host::ui::Image> image; // none: the load fails
        std::optional<std::string> failure;           // the error text when it fails
        int64_t delayMillis = 0;
    };
    void scriptUrlForTesting(const std::string& url, ScriptedUrl answer);
    // Every URL fetched (cache hits, refusals and skipped failures are not fetches), oldest first.
    const std::vector<std::string>& loadRecordForTesting() const { return m_loadRecord; }
    // Forgets scripts, records, the cache, the failed URLs and every pending load.
    void resetForTesting();

private:
    using Result = std::function<void(std::shared_ptr<const host::ui::Image>, std::optional<std::string>)>;

    ImageLoader() = default;
    // Fetches and decodes `url`; `done` runs on the main thread on a later turn.
    void fetch(const std::string& url, bool retryFailed, Result done);
    void remember(const std::string& url, const std::shared_ptr<const host::ui::Image>& image);

    std::map<const host::ui::ImageView*, uint64_t> m_viewGenerations;
    uint64_t m_nextGeneration = 1;
    // The loads answered from the cache whose answer is still to be delivered.
    std::set<uint64_t> m_cacheHitGenerations;
    uint64_t m_epoch = 0; // bumped by resetForTesting, so late answers are dropped
    std::list<std::pair<std::string, std::shared_ptr<const host::ui::Image>>> m_cache; // front: most recent
    std::map<std::string, std::list<std::pair<std::string, std::shared_ptr<const host::ui::Image>>>::iterator> m_cacheIndex;
    std::set<std::string> m_failedUrls;
    std::map<std::string, ScriptedUrl> m_scripts;
    std::vector<std::string> m_loadRecord;
};

} // namespace host::vendor
