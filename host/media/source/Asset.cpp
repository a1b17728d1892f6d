/*
 * Loads an asset's media description at most once and lets callers wait for it or be called back
 * when it lands. Either a request for values or a playable query calls startLoad, which moves the
 * state from NOT_STARTED to LOADING and hands the URL to the loader. The loader's answer stores
 * every result under m_mutex, marks the state DONE, wakes isPlayable's waiters and dispatches each
 * queued completion. The read methods report nothing useful until DONE.
 */
#include "host/media/Asset.h"

#include "MediaSourceLoader.h"
#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace host::media {
namespace {

// The time isPlayable waits off the main thread; 0 or below falls back to PLAYABLE_WAIT_MILLIS. It
// is atomic because the setter stores it without taking any asset's mutex.
std::atomic<int64_t> playableWaitOverrideMillis{0};

} // namespace

std::shared_ptr<Asset> Asset::assetWithURL(const host::base::Url& url) {
    return std::make_shared<Asset>(url);
}

void Asset::startLoad() const {
    {
        host::base::MutexLock lock(m_mutex);
        // Only the first caller gets past here, so the loader runs at most once per asset.
        if (m_state != State::NOT_STARTED) return;
        m_state = State::LOADING;
    }
    // A weak reference lets the asset go while a load is pending; an answer for a dead asset is
    // dropped, along with its queued completions.
    std::weak_ptr<const Asset> weakSelf = shared_from_this();
    loadMediaDescription(m_url.absoluteString(), [weakSelf](const MediaDescription& description) {
        auto self = std::const_pointer_cast<Asset>(weakSelf.lock());
        if (!self) return;
        std::vector<std::function<void()>> completions;
        {
            host::base::MutexLock lock(self->m_mutex);
            self->m_state = State::DONE;
            self->m_loadSucceeded = description.loaded;
            self->m_playable = description.loaded && description.playable;
            self->m_durationSeconds = description.durationSeconds;
            self->m_error = description.error;
            self->m_script = description.script;
            self->m_title = description.title;
            // Completions are taken under the lock, so each runs exactly once: callers arriving
            // after this see DONE and dispatch their own at once.
            completions.swap(self->m_completions);
        }
        self->m_loaded.notify_all();
        for (auto& completion : completions) host::base::dispatchAsyncGlobal(std::move(completion));
    });
}

void Asset::loadValuesAsynchronously(const std::vector<std::string>&, std::function<void()> completion) {
    {
        host::base::MutexLock lock(m_mutex);
        if (m_state == State::DONE) {
            if (completion) host::base::dispatchAsyncGlobal(std::move(completion));
            return;
        }
        // Queued before startLoad so the answer's swap finds it however soon that answer comes.
        if (completion) m_completions.push_back(std::move(completion));
    }
    startLoad();
}

KeyValueStatus Asset::statusOfValue(const std::string& key, MediaError* error) const {
    host::base::MutexLock lock(m_mutex);
    if (m_state == State::NOT_STARTED) return KeyValueStatus::UNKNOWN;
    if (m_state == State::LOADING) return KeyValueStatus::LOADING;
    bool known = key == ASSET_KEY_TRACKS || key == ASSET_KEY_PLAYABLE || key == ASSET_KEY_DURATION;
    // A failed load fails every key; an unplayable one fails tracks and duration, but playable
    // still loads (as false); any other key fails with an unknown-key error.
    bool fails = !known || !m_loadSucceeded || (!m_playable && key != ASSET_KEY_PLAYABLE);
    if (!fails) return KeyValueStatus::LOADED;
    if (error) {
        *error = known ? m_error : MediaError{FOUNDATION_ERROR_DOMAIN, ERROR_UNKNOWN, "unknown key " + key};
    }
    return KeyValueStatus::FAILED;
}

bool Asset::isPlayable() const {
    startLoad();
    host::base::MutexLock lock(m_mutex);
    // The main thread never blocks, so there it returns false while loading; the loop re-checks
    // after each wake until DONE or the deadline.
    if (m_state != State::DONE && !host::base::isMainThread()) {
        int64_t waitMillis = playableWaitOverrideMillis.load();
        if (waitMillis <= 0) waitMillis = PLAYABLE_WAIT_MILLIS;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
        while (m_state != State::DONE) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            lock.waitFor(m_loaded, deadline - now);
        }
    }
    return m_state == State::DONE && m_playable;
}

Time Asset::duration() const {
    host::base::MutexLock lock(m_mutex);
    // Indefinite until loaded and playable; an infinite duration (live) maps to positive infinity.
    if (m_state != State::DONE || !m_playable) return Time::indefinite();
    if (std::isinf(m_durationSeconds)) return Time::positiveInfinity();
    return Time::makeWithSeconds(m_durationSeconds, ASSET_DURATION_TIMESCALE);
}

std::string Asset::title() const {
    host::base::MutexLock lock(m_mutex);
    return m_title;
}

std::optional<MediaScript> Asset::script() const {
    host::base::MutexLock lock(m_mutex);
    return m_script;
}

void Asset::setPlayableWaitMillisForTesting(int64_t millis) {
    playableWaitOverrideMillis.store(millis);
}

} // namespace host::media
