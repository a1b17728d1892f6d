/*
 * A player item wraps an asset, starts its asynchronous load once, and turns the result into a
 * status, a duration and a playback clock on the main thread. The clock is an anchor made of a
 * position in nanoseconds, the uptime when it was taken and a rate. nowNanos extrapolates from
 * that anchor, and reanchor folds the elapsed time in before the rate changes. After the load, the
 * item either records an error and fails, or becomes ready and later sets likely-to-keep-up unless
 * it is stalled. The owning player is held weakly and told of either outcome.
 */
#include "host/media/PlayerItem.h"

#include "TimeMath.h"
#include "host/base/Clock.h"
#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/media/Player.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host::media {

PlayerItem::PlayerItem(std::shared_ptr<Asset> asset) : m_asset(std::move(asset)) {}

std::shared_ptr<PlayerItem> PlayerItem::playerItemWithURL(const host::base::Url& url) {
    return playerItemWithAsset(Asset::assetWithURL(url));
}

std::shared_ptr<PlayerItem> PlayerItem::playerItemWithAsset(std::shared_ptr<Asset> asset) {
    auto item = std::make_shared<PlayerItem>(std::move(asset));
    item->startLoad();
    return item;
}

void PlayerItem::startLoad() {
    // A second call does nothing, and an item without an asset never loads.
    if (m_loadStarted || !m_asset) return;
    m_loadStarted = true;
    // The pending load holds only a weak reference, so a dropped item is not kept alive by it. The
    // load's callback is hopped onto the main thread before any item state is touched.
    std::weak_ptr<PlayerItem> weakSelf = weak_from_this();
    m_asset->loadValuesAsynchronously({ASSET_KEY_TRACKS, ASSET_KEY_PLAYABLE, ASSET_KEY_DURATION}, [weakSelf] {
        host::base::dispatchAsyncMain([weakSelf] {
            if (auto self = weakSelf.lock()) self->onAssetLoaded();
        });
    });
}

void PlayerItem::onAssetLoaded() {
    m_script = m_asset->script();
    MediaError error;
    if (m_asset->statusOfValue(ASSET_KEY_TRACKS, &error) != KeyValueStatus::LOADED) {
        m_error = error;
    } else if (m_script && m_script->itemError) {
        m_error = m_script->itemError;
    }
    if (m_error) {
        if (auto player = m_player.lock()) player->update();
        m_status.set(PlayerItemStatus::FAILED);
        return;
    }

    Time duration = m_asset->duration();
    m_durationNanos = duration.isPositiveInfinity() ? std::numeric_limits<int64_t>::max() : toNanos(duration);
    // A position set before the duration was known is pulled back to the end.
    if (m_anchorNanos > m_durationNanos) m_anchorNanos = m_durationNanos;
    if (m_script) m_stallsDone.assign(m_script->stalls.size(), false);
    // Ready before the player looks, so that the time starts moving at once when it plays.
    m_status.set(PlayerItemStatus::READY_TO_PLAY);
    if (auto player = m_player.lock()) player->itemDidChange();

    // A negative scripted delay counts as zero, so the flag is posted to the next turn of the run
    // loop.
    int64_t delayMillis = m_script ? std::max<int64_t>(0, m_script->likelyToKeepUpDelayMillis) : 0;
    std::weak_ptr<PlayerItem> weakSelf = weak_from_this();
    host::base::MainRunLoop::shared().postAfter(delayMillis, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->m_likelyDelayPassed = true;
        if (!self->m_stalled) self->m_likelyToKeepUp.set(true);
    });
}

Time PlayerItem::duration() const {
    if (!isReady()) return Time::indefinite();
    return m_asset->duration();
}

int64_t PlayerItem::nowNanos(int64_t uptimeMillis) const {
    // A zero or negative rate freezes the clock at the anchor.
    if (m_anchorRate <= 0) return m_anchorNanos;
    double elapsed =
        static_cast<double>(uptimeMillis - m_anchorUptimeMillis) * NANOS_PER_MILLI * m_anchorRate;
    double now = static_cast<double>(m_anchorNanos) + std::round(elapsed);
    // A negative duration means none is known, so the clock is capped just under the int64_t range
    // instead.
    double limit = m_durationNanos >= 0 ? static_cast<double>(m_durationNanos) : 9.2e18;
    if (now >= limit) return m_durationNanos >= 0 ? m_durationNanos : static_cast<int64_t>(limit);
    return static_cast<int64_t>(now);
}

void PlayerItem::reanchor(int64_t uptimeMillis, double rate) {
    // The position under the old rate is taken first, so changing the rate makes no jump in time.
    m_anchorNanos = nowNanos(uptimeMillis);
    m_anchorUptimeMillis = uptimeMillis;
    m_anchorRate = rate;
}

Time PlayerItem::currentTime() const {
    return Time::make(nowNanos(host::base::uptimeMillis()), NANOS_PER_SECOND);
}

} // namespace host::media
