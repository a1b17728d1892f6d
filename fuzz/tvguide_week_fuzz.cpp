#include "app/core/CHChannel.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHVideo.h"
#include "app/screens/CHTVGuideHelper.h"
#include "app/screens/CHTVGuideViewController.h"
#include "host/base/Bundle.h"
#include "host/base/Calendar.h"
#include "host/base/RunLoop.h"
#include "host/base/UserDefaults.h"
#include "host/device/Device.h"
#include "host/ui/CollectionView.h"
#include "host/vendor/ImageLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The weekly guide groups a catalogue that comes from the content service (any publication
// times, ids empty or repeated) by the days of "now" in a zone whose midnights move. Whatever the
// catalogue and the moment, every day key lies in the shown week, every count, cell, header and
// tap path answers (also a stale one after midnight moved), and the channel look-ups stay within
// the lists.
//
// Input: one flags byte, "now" (an anchor near one of Santiago's clock changes plus an offset,
// or any millisecond count), then channels with their videos, each field a byte or a few.

namespace {

using host::base::Date;
using host::ui::IndexPath;

constexpr int64_t MAX_MILLIS = 8'640'000'000'000'000; // the furthest publication time tried
constexpr int DAYS = 7;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int64_t integer(int bytes) {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | byte();
        // Sign-extend from the bytes read.
        const int shift = 64 - 8 * bytes;
        return static_cast<int64_t>(value << shift) >> shift;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Local midnights around Santiago's changes (from 00:00 the clocks jump to 01:00 in September and
// go back to 23:00 in April), and an ordinary week.
constexpr int64_t ANCHORS[] = {
    1693713600000, // 2023-09-03 00:00 -04, the skipped midnight
    1680404400000, // 2023-04-02 00:00 -03, back to 23:00
    1725768000000, // 2024-09-08 00:00 -04, the skipped midnight
    1774440000000, // 2026-03-25 12:00 UTC
    0,
};

Date readNow(Reader& in) {
    const uint8_t mode = in.byte();
    if (mode & 0x80) return Date(in.integer(8) % (MAX_MILLIS + 1));
    const int64_t anchor = ANCHORS[mode % (sizeof(ANCHORS) / sizeof(ANCHORS[0]))];
    return Date(anchor + in.integer(4) * 1000); // up to about 68 years either way
}

std::string readId(Reader& in, const char* prefix) {
    const uint8_t id = in.byte() % 9;
    return id == 0 ? std::string() : prefix + std::to_string(id); // small space: ids repeat
}

std::optional<Date> readPublication(Reader& in, Date now) {
    switch (in.byte() % 6) {
        case 0: return std::nullopt;
        case 1: return Date(MAX_MILLIS);
        case 2: return Date(-MAX_MILLIS);
        case 3: return now.addingMillis(in.integer(4) * 1000);
        default: return now.addingMillis(in.integer(2) * 60 * 1000); // within about 22 days
    }
}

CHChannelList readCatalogue(Reader& in, Date now) {
    CHChannelList channels;
    const int count = in.byte() % 13;
    for (int c = 0; c < count && !in.empty(); ++c) {
        auto channel = std::make_shared<CHChannel>();
        channel->identifier = readId(in, "c");
        const int videos = in.byte() % 9;
        for (int v = 0; v < videos && !in.empty(); ++v) {
            auto video = std::make_shared<CHVideo>();
            video->identifier = readId(in, "v");
            const uint8_t kind = in.byte();
            video->contentType = kind & 1 ? CHVideoContentType::COMING_SOON : CHVideoContentType::REGULAR;
            if (kind & 2) video->channelIds.push_back("featured");
            if (kind & 4) video->channelIds.push_back(readId(in, "c"));
            video->publicationDate = readPublication(in, now);
            channel->videos.push_back(video);
        }
        channels.push_back(channel);
    }
    return channels;
}

// Every day key within the week of the load, and each day's list free of nulls and repeats.
void checkKeys(const CHTVGuideViewController& guide, int64_t index) {
    if (!guide.recentContentDict) std::abort();
    for (const auto& [key, channels] : *guide.recentContentDict) {
        if (key < -index || key >= DAYS - index) std::abort();
        std::set<std::string> seen;
        for (const auto& channel : channels) {
            if (!channel || !channel->identifier) std::abort();
            if (!seen.insert(*channel->identifier).second) std::abort();
        }
    }
}

// Every count, cell, header and tap path, one past each list and outside the week included.
void touchEveryPath(CHTVGuideViewController& guide) {
    auto& view = *guide.collectionView;
    const int64_t sections = guide.numberOfSectionsInCollectionView(view);
    for (int64_t section = -1; section <= sections; ++section) {
        const int64_t items = guide.numberOfItemsInSection(view, section);
        if (section < 0 || section >= sections) continue;
        if (items < 1) std::abort(); // an empty day still has its tile
        (void)guide.viewForSupplementaryElementOfKind(view, host::ui::ELEMENT_KIND_SECTION_HEADER,
                                                      IndexPath{section, 0});
        for (int64_t item = 0; item <= items; ++item) {
            const IndexPath path{section, item};
            (void)guide.sizeForItemAtIndexPath(view, *view.collectionViewLayout(), path);
            if (!guide.cellForItemAtIndexPath(view, path)) std::abort();
            guide.didSelectItemAtIndexPath(view, path);
        }
    }
}

// The look-ups the player and the root make; right after a load every path found lies within a
// list.
void lookUpEveryChannel(CHTVGuideViewController& guide, const CHChannelList& channels, bool fresh) {
    auto& view = *guide.collectionView;
    std::vector<CHGridItem> items;
    for (const auto& channel : channels) {
        items.emplace_back(channel);
        for (const auto& video : channel->videos) items.emplace_back(video);
    }
    items.emplace_back(std::shared_ptr<CHChannel>());
    for (const auto& item : items) {
        for (const IndexPath& path : guide.indexPathsForChannel(item)) {
            if (fresh && path.item >= guide.numberOfItemsInSection(view, path.section)) std::abort();
        }
        if (auto path = guide.likelyIndexPathOfQueriedChannel(item)) {
            if (fresh && path->item >= guide.numberOfItemsInSection(view, path->section)) std::abort();
        }
        (void)guide.titleCardCellViewForItem(item);
        guide.scrollToRelatedCellForItem(item);
    }
}

struct Stage {
    Stage() {
        ::setenv("TZ", "America/Santiago", 1);
        ::tzset();
        char folder[] = "/tmp/tvguide_week_fuzz.XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        host::base::UserDefaults::configureStandard(folder);
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Stage stage;
    Reader in(data, size);
    const uint8_t flags = in.byte();
    host::base::ManualWallClock clock(readNow(in));
    const CHChannelList channels = readCatalogue(in, clock.now());

    const bool phone = (flags & 1) == 0;
    host::device::setInterfaceIdiom(phone ? host::device::IDIOM_PHONE : host::device::IDIOM_PAD);
    host::device::setMainScreen(host::device::Screen{phone ? 320.0 : 768.0, phone ? 568.0 : 1024.0, 2.0f});
    {
        auto guide = CHTVGuideViewController::create(std::make_shared<CHChannelDelegateProtocol>());
        guide->view()->setFrame(host::ui::Rect(0, 0, phone ? 568 : 1024, phone ? 320 : 768));
        if (flags & 2) guide->nextWeekTapped();
        CHModel::sharedInstance().contentManager().channels.set(channels);
        const int64_t index = CHTVGuideHelper::indexForToday();
        checkKeys(*guide, index);
        guide->view()->layoutIfNeeded();
        touchEveryPath(*guide);
        lookUpEveryChannel(*guide, channels, true);

        // Midnight (or a clock change) passes before the next reload: the old lists, new "today".
        clock.advanceMillis(in.integer(3) * 1000);
        touchEveryPath(*guide);
        lookUpEveryChannel(*guide, channels, false);
        if (flags & 4) {
            guide->currentWeekTapped();
            checkKeys(*guide, CHTVGuideHelper::indexForToday());
            touchEveryPath(*guide);
        }
    }
    CHModel::resetForTesting();
    // Pending image answers are dropped with the loop's queue; the loader forgets their views too.
    host::base::MainRunLoop::shared().resetForTesting();
    host::vendor::ImageLoader::shared().resetForTesting();
    host::device::resetProfileForTesting();
    return 0;
}
