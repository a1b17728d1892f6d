/*
 * Loads images from http and https URLs into image views. It uses a most-recently-used memory
 * cache, a set of failed URLs and per-URL scripted answers. load gives a view its cached image or
 * placeholder at once. fetch then gets the image from a script or a URL session task and hands the
 * result back on the main run loop. There, finish updates the cache or failure set before the
 * caller. Each view's latest load holds a generation, and answers for older generations are
 * dropped. An epoch lets resetForTesting drop answers from earlier fetches.
 */
#include "host/vendor/ImageLoader.h"

#include <algorithm>
#include <cctype>

#include "host/base/RunLoop.h"
#include "host/net/UrlSession.h"

namespace host::vendor {
namespace {

bool isWebUrl(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0;
}

void postToMain(std::function<void()> block) { host::base::MainRunLoop::shared().post(std::move(block)); }

} // namespace

ImageLoader& ImageLoader::shared() {
    static ImageLoader* loader = new ImageLoader;
    return *loader;
}

std::shared_ptr<const host::ui::Image> ImageLoader::cachedImage(const std::string& url) {
    auto it = m_cacheIndex.find(url);
    if (it == m_cacheIndex.end()) return nullptr;
    // Moving the hit to the front marks it most recent. splice keeps the iterator held in
    // m_cacheIndex valid.
    m_cache.splice(m_cache.begin(), m_cache, it->second);
    return it->second->second;
}

void ImageLoader::remember(const std::string& url, const std::shared_ptr<const host::ui::Image>& image) {
    // A URL already cached is removed first, so each URL appears once. Eviction from the back then
    // drops the least recently used. Example: the insert that brings the size to CACHE_CAPACITY +
    // 1 drops exactly one entry.
    if (auto it = m_cacheIndex.find(url); it != m_cacheIndex.end()) {
        m_cache.erase(it->second);
        m_cacheIndex.erase(it);
    }
    m_cache.emplace_front(url, image);
    m_cacheIndex[url] = m_cache.begin();
    while (m_cache.size() > CACHE_CAPACITY) {
        m_cacheIndex.erase(m_cache.back().first);
        m_cache.pop_back();
    }
}

void ImageLoader::fetch(const std::string& url, bool retryFailed, Result done) {
    if (!isWebUrl(url)) {
        postToMain([done] { done(nullptr, std::string("unsupported URL")); });
        return;
    }
    // A URL in the failure set is refused without any fetch unless retryFailed is set. A later
    // success removes it from the set.
    if (!retryFailed && m_failedUrls.count(url)) {
        postToMain([done] { done(nullptr, std::string("the URL failed before")); });
        return;
    }
    // Only fetches that pass both checks are logged here.
    m_loadRecord.push_back(url);
    // The epoch is captured so that an answer arriving after resetForTesting is dropped. It then
    // neither fills the new cache nor calls done.
    const uint64_t epoch = m_epoch;
    // The answer lands here, on the main thread: cache or failure list, then the caller.
    auto finish = [this, url, epoch, done](std::shared_ptr<const host::ui::Image> image, std::optional<std::string> error) {
        if (epoch != m_epoch) return;
        if (image) {
            m_failedUrls.erase(url);
            remember(url, image);
        } else {
            m_failedUrls.insert(url);
        }
        done(std::move(image), std::move(error));
    };
    // A scripted URL never reaches the network. Its answer arrives after delayMillis on the main
    // run loop and fails with the scripted text, or "scripted failure" when no image is set.
    if (auto script = m_scripts.find(url); script != m_scripts.end()) {
        ScriptedUrl answer = script->second;
        host::base::MainRunLoop::shared().postAfter(answer.delayMillis, [finish, answer] {
            if (answer.image) {
                finish(answer.image, std::nullopt);
            } else {
                finish(nullptr, answer.failure.value_or("scripted failure"));
            }
        });
        return;
    }
    auto task = host::net::UrlSession::sharedSession()->dataTaskWithRequest(
        host::net::UrlRequest(url),
        [finish](const std::string& data, const std::optional<host::net::UrlResponse>& response,
                 const std::optional<host::net::UrlError>& error) {
            // Decoded here, off the main thread.
            std::shared_ptr<const host::ui::Image> image;
            std::optional<std::string> failure;
            if (error) {
                failure = error->localizedDescription;
            } else if (!response || response->statusCode < 200 || response->statusCode > 299) {
                failure = "HTTP status " + std::to_string(response ? response->statusCode : 0);
            } else if (!(image = host::ui::Image::imageWithData(data))) {
                failure = "not a picture";
            }
            // Success and failure both go back through the main run loop, so finish runs there on
            // the network path as on the scripted path.
            postToMain([finish, image, failure] { finish(image, failure); });
        });
    task->resume();
}

void ImageLoader::load(const std::shared_ptr<host::ui::ImageView>& view, const std::string& url,
                       std::shared_ptr<const host::ui::Image> placeholder, bool retryFailed, Completion completion) {
    if (!view) return;
    // Storing a new generation under the view overwrites any earlier one. That is how a later load
    // on the same view silently replaces an earlier one.
    const uint64_t generation = m_nextGeneration++;
    m_viewGenerations[view.get()] = generation;
    std::weak_ptr<host::ui::ImageView> weakView = view;
    // The raw pointer is only a map key. The weak pointer keeps the loader from holding the view
    // alive.
    const host::ui::ImageView* key = view.get();
    // Delivers to the view and the caller unless a later load or a cancel replaced this one.
    auto deliver = [this, weakView, key, generation, completion](std::shared_ptr<const host::ui::Image> image,
                                                                  std::optional<std::string> error) {
        auto it = m_viewGenerations.find(key);
        if (it == m_viewGenerations.end() || it->second != generation) return;
        // Erased before delivery, so the view leaves loadsInFlight, and any later answer for it
        // finds no entry.
        m_viewGenerations.erase(it);
        auto target = weakView.lock();
        // A view freed before the answer gets neither the image nor the completion, but its entry
        // is still cleared.
        if (!target) return;
        if (image) target->setImage(image);
        if (completion) completion(image, error);
    };
    // On a cache hit the image is set at once. The generation is marked as a hit so loadsInFlight
    // does not count it, and the completion still comes on a later turn.
    if (auto hit = cachedImage(url)) {
        view->setImage(hit);
        m_cacheHitGenerations.insert(generation);
        postToMain([this, deliver, hit, generation] {
            m_cacheHitGenerations.erase(generation);
            deliver(hit, std::nullopt);
        });
        return;
    }
    view->setImage(std::move(placeholder));
    // On a miss the placeholder shows until deliver runs. A fetch refused for its URL or a past
    // failure still reaches deliver with an error on a later turn.
    fetch(url, retryFailed, deliver);
}

size_t ImageLoader::loadsInFlight() const {
    size_t waiting = 0;
    // Counts views whose current load waits for an answer. Example: one view waiting on the
    // network and one with a fresh cache hit give 1.
    for (const auto& [view, generation] : m_viewGenerations) {
        if (m_cacheHitGenerations.count(generation) == 0) ++waiting;
    }
    return waiting;
}

// Only the generation is forgotten. The fetch goes on and still fills the cache, but deliver then
// finds no entry.
void ImageLoader::cancel(const host::ui::ImageView* view) { m_viewGenerations.erase(view); }

void ImageLoader::prefetch(const std::vector<std::string>& urls, bool retryFailed, PrefetchCompletion completion) {
    struct Count {
        size_t remaining = 0;
        size_t finished = 0;
        size_t skipped = 0;
    };
    // Shared by every per-URL callback, so the counts outlive this call.
    auto count = std::make_shared<Count>();
    count->remaining = urls.size();
    if (urls.empty()) {
        postToMain([completion] {
            if (completion) completion(0, 0);
        });
        return;
    }
    for (const auto& url : urls) {
        auto one = [count, completion](std::shared_ptr<const host::ui::Image> image, std::optional<std::string>) {
            // Each URL counts once: finished if it yields an image, skipped if refused or failed.
            // The completion fires with the last answer. Example: one image, one 500 and one file
            // URL give (1, 2).
            ++(image ? count->finished : count->skipped);
            if (--count->remaining == 0 && completion) completion(count->finished, count->skipped);
        };
        if (auto hit = cachedImage(url)) {
            // Hits also answer on a later turn, so no path calls the completion inside prefetch.
            postToMain([one, hit] { one(hit, std::nullopt); });
        } else {
            fetch(url, retryFailed, one);
        }
    }
}

void ImageLoader::scriptUrlForTesting(const std::string& url, ScriptedUrl answer) { m_scripts[url] = std::move(answer); }

void ImageLoader::resetForTesting() {
    // The new epoch makes fetches still in flight drop their answers.
    ++m_epoch;
    m_viewGenerations.clear();
    m_cacheHitGenerations.clear();
    m_cache.clear();
    m_cacheIndex.clear();
    m_failedUrls.clear();
    m_scripts.clear();
    m_loadRecord.clear();
}

} // namespace host::vendor
