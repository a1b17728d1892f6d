// The scrolling cost of the app's two busiest pages, against the bare frame of a plain grid.
//
// Screens (each built alone, as the device profile is process-wide):
// - "bare": the peer, ui_bench's 1280 x 720 paging screen whose first page is a 200-item plain
//   collection view (each cell an image view and two labels);
// - "featured-*": the featured page with a generated featured channel of 200 videos, with and
//   without a banner, on a 568 x 320 phone and a 1024 x 768 tablet, the image loader's cache filled
//   and the root stubbed;
// - "guide-*": the TV guide's current week (decorations on) with 40 channels each publishing on 2
//   to 5 days (about 20 tiles a day), on a phone in 568 x 320 and 320 x 568 and a 1024 x 768
//   tablet.
//
// A frame: the grid's offset moves 1 pt as a drag moves it (did-scroll handlers included), then
// one turn of the main run loop (the layout pass); nothing is drawn. Before measuring, every screen
// scrolls two screens' height, so the reuse pools are full; "created" counts the cells, headers and
// decorations made after that (expected 0), "preparations" the tablet guide's layout preparations
// during the frames (expected 0). "ratio" is the page's time per frame over the bare frame's, both
// measured in this run; "allocs" counts allocations per frame.
//
// Instruction counts: `pages_bench callgrind <screen> [frames]` runs just those frames inside
// `measuredFrames`, for `valgrind --tool=callgrind --toggle-collect=measuredFrames*`.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "TileGrid.h"
#include "app/core/CHChannel.h"
#include "app/core/CHChannelBanner.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/screens/CHFeaturedViewController.h"
#include "app/screens/CHTVGuideLayouts.h"
#include "app/screens/CHTVGuideViewController.h"
#include "host/base/Bundle.h"
#include "host/base/Calendar.h"
#include "host/base/RunLoop.h"
#include "host/base/UserDefaults.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/CollectionView.h"
#include "host/ui/Image.h"
#include "host/ui/Label.h"
#include "host/ui/ScrollView.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "host/vendor/ImageLoader.h"

namespace {

using namespace host::ui;
using host::base::Date;

constexpr int FEATURED_VIDEOS = 200;
constexpr int GUIDE_CHANNELS = 40;
constexpr int BARE_ITEMS = 200;

std::shared_ptr<const Image> solidImage(uint8_t shade) {
    Bitmap b{64, 36, {}};
    b.rgba.assign(64 * 36 * 4, shade);
    for (size_t i = 3; i < b.rgba.size(); i += 4) b.rgba[i] = 255;
    return Image::imageWithBitmap(std::move(b));
}

// ---- Stubs --------------------------------------------------------------------------------------

class StubRoot : public CHPlayVideoDelegateProtocol,
                 public CHChannelDelegateProtocol,
                 public CHMainViewControllerDelegateProtocol {};

std::shared_ptr<CHVideo> video(const std::string& id, const std::string& channel,
                               std::optional<Date> published) {
    auto v = std::make_shared<CHVideo>();
    v->identifier = id;
    v->title = "Episode " + id;
    v->channelIds = {"featured", channel};
    v->renditionUrl = host::base::Url::parse("https://media.test/" + id + ".m3u8");
    v->thumbnailUrlSmall = host::base::Url::parse("https://img.test/" + id + "-s.png");
    v->thumbnailUrlMedium = host::base::Url::parse("https://img.test/" + id + "-m.png");
    v->publicationDate = published;
    return v;
}

// Every image URL of `channels` (and the banner) answered from memory, then loaded into the cache.
void fillImageCache(const CHChannelList& channels) {
    auto& loader = host::vendor::ImageLoader::shared();
    std::vector<std::string> urls;
    for (const auto& channel : channels) {
        if (channel->thumbnailUrl) urls.push_back(channel->thumbnailUrl->absoluteString());
        for (const auto& v : channel->videos) {
            for (const auto& url : {v->thumbnailUrlSmall, v->thumbnailUrlMedium})
                if (url) urls.push_back(url->absoluteString());
        }
        if (const auto& banner = channel->channelBanner) {
            for (const auto& url : {banner->portraitImage, banner->landscapeImage})
                if (url) urls.push_back(url->absoluteString());
        }
    }
    auto image = solidImage(140);
    for (const auto& url : urls) loader.scriptUrlForTesting(url, {image, std::nullopt, 0});
    bool done = false;
    loader.prefetch(urls, false, [&done](size_t, size_t) { done = true; });
    host::base::MainRunLoop::shared().runUntil([&done] { return done; }, 60'000);
}

// ---- Screens ------------------------------------------------------------------------------------

struct Device {
    int32_t idiom;
    double width;
    double height;
};
constexpr Device PHONE_LANDSCAPE{host::device::IDIOM_PHONE, 568, 320};
constexpr Device PHONE_PORTRAIT{host::device::IDIOM_PHONE, 320, 568};
constexpr Device TABLET{host::device::IDIOM_PAD, 1024, 768};

void useDevice(const Device& device) {
    host::device::setInterfaceIdiom(device.idiom);
    host::device::setMainScreen(host::device::Screen{std::min(device.width, device.height),
                                                     std::max(device.width, device.height), 2.0f});
    host::device::setStatusBarOrientation(device.width > device.height ? host::device::LANDSCAPE_LEFT
                                                                       : host::device::PORTRAIT);
}

// One screen on the key window and the grid its frames scroll.
class Screen {
public:
    virtual ~Screen() {
        window.reset();
        host::base::MainRunLoop::shared().runOnce();
    }
    ScrollView& grid() const { return *m_grid; }
    CollectionView* collection() const { return dynamic_cast<CollectionView*>(m_grid.get()); }
    size_t created() const { return collection() ? collection()->createdViewCountForTesting() : 0; }
    virtual size_t preparations() const { return 0; }

    // One frame: 1 pt of drag, bouncing between the ends, then one turn of the loop.
    void frame() {
        const double max = m_grid->contentSize().height - m_grid->bounds().size.height;
        if (m_offset + m_step > max || m_offset + m_step < m_min) m_step = -m_step;
        m_offset += m_step;
        m_grid->setContentOffset(Point{m_grid->contentOffset().x, m_offset});
        host::base::MainRunLoop::shared().runOnce();
    }
    // Two screens of scrolling, the first drag announced as the user's.
    void warmUp() {
        if (auto delegate = m_grid->delegate()) delegate->scrollViewWillBeginDragging(*m_grid);
        for (int i = 0; i < 2 * static_cast<int>(m_grid->bounds().size.height); ++i) frame();
    }

protected:
    void show(const Device& device, const std::shared_ptr<ViewController>& root) {
        useDevice(device);
        window = std::make_shared<Window>(Rect(0, 0, device.width, device.height));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->setFrame(window->bounds());
        root->view()->layoutIfNeeded();
        host::base::MainRunLoop::shared().runOnce();
    }
    void setGrid(std::shared_ptr<ScrollView> grid) {
        m_grid = std::move(grid);
        m_grid->layoutIfNeeded();
        m_offset = m_grid->contentOffset().y;
        m_min = std::min(0.0, m_offset); // a banner above the grid starts it below 0
    }

    std::shared_ptr<Window> window;

private:
    std::shared_ptr<ScrollView> m_grid;
    double m_offset = 0;
    double m_min = 0;
    double m_step = 1;
};

class BareScreen : public Screen {
public:
    BareScreen() {
        useDevice(Device{host::device::IDIOM_PAD, 1280, 720});
        auto root = std::make_shared<ViewController>();
        show(Device{host::device::IDIOM_PAD, 1280, 720}, root);
        auto pager = std::make_shared<ScrollView>(Rect(0, 0, 1280, 720));
        pager->setPagingEnabled(true);
        pager->setContentSize({1280 * 3, 720});
        root->view()->addSubview(pager);
        auto grid = std::make_shared<CollectionView>(Rect(0, 0, 1280, 720),
                                                     std::make_shared<CollectionViewFlowLayout>());
        grid->registerClassForCellWithReuseIdentifier<bench::TileCell>("tile");
        grid->setDataSource(source);
        grid->setDelegate(source);
        pager->addSubview(grid);
        window->layoutIfNeeded();
        setGrid(grid);
    }
    std::shared_ptr<bench::TileSource> source = std::make_shared<bench::TileSource>(BARE_ITEMS, solidImage(90));
};

class FeaturedScreen : public Screen {
public:
    FeaturedScreen(const Device& device, bool withBanner) {
        auto featured = std::make_shared<CHChannel>();
        featured->identifier = "featured";
        for (int i = 0; i < FEATURED_VIDEOS; ++i)
            featured->videos.push_back(video("f" + std::to_string(i), "c1", {}));
        if (withBanner) {
            auto banner = std::make_shared<CHChannelBanner>();
            banner->bannerId = "b1";
            banner->action = "CHANNEL_LINK";
            banner->target = "c1";
            banner->portraitImage = host::base::Url::parse("https://img.test/banner-p.png");
            banner->landscapeImage = host::base::Url::parse("https://img.test/banner-l.png");
            featured->channelBanner = banner;
        }
        auto c1 = std::make_shared<CHChannel>();
        c1->identifier = "c1";
        fillImageCache({featured});
        auto& content = CHModel::sharedInstance().contentManager();
        content.channels.set({c1});
        content.featuredChannel.set(featured);

        auto rootController = std::make_shared<ViewController>();
        show(device, rootController);
        page = CHCollectionViewController::create<CHFeaturedViewController>(root, nullptr, nullptr);
        page->channelDelegateProtocol = root;
        page->mainViewControllerDelegate = root;
        rootController->addChildViewController(page);
        rootController->view()->addSubview(page->view());
        page->view()->setFrame(rootController->view()->bounds());
        page->view()->layoutIfNeeded();
        host::base::MainRunLoop::shared().runOnce();
        setGrid(page->thumbnailCollectionView);
    }
    ~FeaturedScreen() override {
        page.reset();
        CHModel::resetForTesting();
    }
    std::shared_ptr<StubRoot> root = std::make_shared<StubRoot>();
    std::shared_ptr<CHFeaturedViewController> page;
};

class GuideScreen : public Screen {
public:
    explicit GuideScreen(const Device& device) {
        // The week of Wednesday 2026-03-25: each channel publishes on 2 to 5 of its days.
        const Date sunday = host::base::Calendar::current().dateFromComponents({2026, 3, 22, 9, 0, 0});
        CHChannelList channels;
        for (int c = 0; c < GUIDE_CHANNELS; ++c) {
            auto channel = std::make_shared<CHChannel>();
            const std::string id = "g" + std::to_string(c);
            channel->identifier = id;
            channel->title = "Channel " + std::to_string(c);
            channel->thumbnailUrl = host::base::Url::parse("https://img.test/" + id + ".png");
            const int days = 2 + c % 4;
            for (int d = 0; d < days; ++d) {
                const int day = (c + d * 2) % 7;
                channel->videos.push_back(
                    video(id + "-" + std::to_string(d), id, sunday.addingMillis(int64_t{day} * 86'400'000)));
            }
            channels.push_back(channel);
        }
        fillImageCache(channels);
        guide = CHTVGuideViewController::create(root);
        show(device, guide);
        CHModel::sharedInstance().contentManager().channels.set(channels);
        guide->view()->layoutIfNeeded();
        host::base::MainRunLoop::shared().runOnce();
        setGrid(guide->collectionView);
    }
    ~GuideScreen() override {
        guide.reset();
        CHModel::resetForTesting();
    }
    size_t preparations() const override {
        auto* layout =
            dynamic_cast<CHTVGuideIPadLayout*>(guide->collectionView->collectionViewLayout().get());
        return layout ? layout->preparationCountForTesting() : 0;
    }
    std::shared_ptr<StubRoot> root = std::make_shared<StubRoot>();
    std::shared_ptr<CHTVGuideViewController> guide;
};

struct Named {
    const char* name;
    std::function<std::unique_ptr<Screen>()> make;
};

const std::vector<Named>& screens() {
    static const std::vector<Named> list{
        {"bare", [] { return std::make_unique<BareScreen>(); }},
        {"featured-phone", [] { return std::make_unique<FeaturedScreen>(PHONE_LANDSCAPE, false); }},
        {"featured-phone-banner", [] { return std::make_unique<FeaturedScreen>(PHONE_LANDSCAPE, true); }},
        {"featured-tablet", [] { return std::make_unique<FeaturedScreen>(TABLET, false); }},
        {"featured-tablet-banner", [] { return std::make_unique<FeaturedScreen>(TABLET, true); }},
        {"guide-phone-landscape", [] { return std::make_unique<GuideScreen>(PHONE_LANDSCAPE); }},
        {"guide-phone-portrait", [] { return std::make_unique<GuideScreen>(PHONE_PORTRAIT); }},
        {"guide-tablet", [] { return std::make_unique<GuideScreen>(TABLET); }},
    };
    return list;
}

// The process's stage: a fixed Wednesday in Berlin, an empty bundle, defaults in a scratch folder.
void setUpProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    static host::base::ManualWallClock clock(
        host::base::Calendar::current().dateFromComponents({2026, 3, 25, 10, 0, 0}));
    static std::string folder = [] {
        char name[] = "/tmp/pages_bench.XXXXXX";
        return std::string(::mkdtemp(name) ? name : "/tmp");
    }();
    host::base::UserDefaults::configureStandard(folder);
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder));
    host::render::install();
    CHPlume::sharedInstance().setPlumeAnalytics(std::make_shared<CHPlumeAnalytics>());
}

std::unique_ptr<Screen> make(const std::string& name) {
    for (const auto& s : screens())
        if (name == s.name) return s.make();
    return nullptr;
}

// The bare frame's time, measured once per run.
double bareFrameSeconds() {
    static double seconds = [] {
        auto bare = make("bare");
        bare->warmUp();
        constexpr int FRAMES = 4000;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < FRAMES; ++i) bare->frame();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / FRAMES;
    }();
    return seconds;
}

void BM_Frame(benchmark::State& state, const char* name) {
    setUpProcess();
    const double bare = bareFrameSeconds();
    auto screen = make(name);
    screen->warmUp();
    const size_t created = screen->created();
    const size_t preparations = screen->preparations();
    const long allocations = s_allocations.load();
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) screen->frame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto frames = static_cast<double>(state.iterations());
    state.counters["ratio"] = seconds / frames / bare;
    state.counters["allocs"] = static_cast<double>(s_allocations.load() - allocations) / frames;
    state.counters["created"] = static_cast<double>(screen->created() - created);
    state.counters["preparations"] = static_cast<double>(screen->preparations() - preparations);
}

} // namespace

extern "C" __attribute__((noinline)) void measuredFrames(Screen& screen, int count) {
    for (int i = 0; i < count; ++i) screen.frame();
}

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "callgrind") == 0) {
        setUpProcess();
        auto screen = make(argv[2]);
        if (!screen) {
            std::fprintf(stderr, "unknown screen %s\n", argv[2]);
            return 2;
        }
        const int frames = argc >= 4 ? std::atoi(argv[3]) : 1000;
        screen->warmUp();
        const size_t created = screen->created();
        const size_t preparations = screen->preparations();
        const long allocations = s_allocations.load();
        measuredFrames(*screen, frames);
        std::printf(
            "%s frames %d created %zu preparations %zu allocs/frame %.1f content height %.0f views %zu\n",
            argv[2], frames, screen->created() - created, screen->preparations() - preparations,
            static_cast<double>(s_allocations.load() - allocations) / frames,
            screen->grid().contentSize().height, screen->grid().subviews().size());
        return 0;
    }
    for (const auto& s : screens())
        benchmark::RegisterBenchmark(("BM_Frame/" + std::string(s.name)).c_str(), BM_Frame, s.name);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
