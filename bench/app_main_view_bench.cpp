// The cost of one frame of the main screen: the window's root view controller over the fixture
// content client's basic set (no network; the set's pictures answer from the image loader's
// script), on the default phone turned to landscape, on the featured page, warmed up. Nothing is
// drawn.
//
// - "tracking": the pages move 1 pt as a drag moves them (the did-scroll handler sets the title
//   bar's scroll index and the sponsored background's alpha), then one turn of the run loop in
//   tracking mode and the layout pass. The offset bounces between the featured page and 100 pt
//   to its right.
// - "idle": nothing changes; one frame's time of the run loop in default mode, in which the
//   display link runs the SDK's tick, then the layout pass.
// - "peer": a bare host/ui paging scroll view of four empty pages in a window, moved like
//   "tracking".
//
// The logo's blink and the first-time-use hint are stopped after the warm-up: an idle frame is
// one in which nothing moves.
//
// Google Benchmark times the three ("ratio": the frame's time over the peer's, both measured in
// this run; "allocs": allocations per frame). `app_main_view_bench --callgrind [frames]` runs the
// frames (1,000 by default) of each kind with collection on only around them, each kind dumped on
// its own; run it under `valgrind --tool=callgrind --collect-atstart=no`.

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "app/app/CHMainViewController.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "core/Core.h"
#include "host/base/Bundle.h"
#include "host/base/Clock.h"
#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/base/UserDefaults.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/Image.h"
#include "host/ui/ScrollView.h"
#include "host/ui/Window.h"
#include "host/vendor/ImageLoader.h"

namespace {

using host::base::MainRunLoop;
using host::base::RunLoopMode;
using host::ui::Point;
using host::ui::Rect;

// One display-link frame at 60 frames a second, rounded up to whole milliseconds.
constexpr int64_t FRAME_MILLIS = 17;
// How far the drag frames carry the pages from a page's start before turning back.
constexpr double DRAG_SPAN = 100;

// Every picture URL the fixture set names answers at once with a small picture.
void scriptFixturePictures() {
    auto bundle = host::base::Bundle::mainBundle();
    const auto path = bundle ? bundle->pathForResource("basic-json-response", "json") : std::nullopt;
    if (!path) return;
    std::ifstream in(*path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), {200, 80, 40, 255});
    auto picture = host::ui::Image::imageWithBitmap(host::ui::Bitmap{8, 8, std::move(pixels)});
    const std::string prefix = "https://images.example.invalid/";
    for (size_t at = json.find(prefix); at != std::string::npos; at = json.find(prefix, at + 1)) {
        const std::string url = json.substr(at, json.find('"', at) - at);
        host::vendor::ImageLoader::shared().scriptUrlForTesting(url, {picture, std::nullopt, 0});
    }
}

void setUpProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    ::setenv("CHRunningTests", "1", 1); // the fixture client, before the gateway is first made
    static std::string folder = [] {
        char name[] = "/tmp/app_main_view_bench.XXXXXX";
        return std::string(::mkdtemp(name) ? name : "/tmp");
    }();
    host::base::UserDefaults::configureStandard(folder + "/defaults");
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(TESSEL_APP_BUNDLE));
    host::render::install();
    host::device::resetProfileForTesting();
    const host::device::Screen phone = host::device::mainScreen().value_or(host::device::Screen{});
    host::device::setInterfaceIdiom(host::device::IDIOM_PHONE);
    host::device::setMainScreen(phone);
    host::device::setStatusBarOrientation(host::device::LANDSCAPE_LEFT);
    // No session: the analytics and the pixels go nowhere.
    CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
    CHPlume::sharedInstance().setPlumeAnalytics(std::make_shared<CHPlumeAnalytics>(nullptr));
    CHPlume::sharedInstance().setPlumeAds(nullptr);
    scriptFixturePictures();
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        host::base::drainGlobalAndMainQueues();
        MainRunLoop::shared().runFor(0);
    }
}

// A window on the manual clock, with the display link running the SDK's tick in default mode.
class Stage {
public:
    Stage() {
        setUpProcess();
        MainRunLoop::shared().resetForTesting();
        MainRunLoop::shared().setMode(RunLoopMode::DEFAULT);
        window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
        displayLink = host::base::DisplayLink::create([](host::base::DisplayLink&) { kcs::core::update(); });
        displayLink->addToRunLoop(RunLoopMode::DEFAULT);
    }
    virtual ~Stage() {
        displayLink->invalidate();
        window.reset();
        settle();
        MainRunLoop::shared().setMode(RunLoopMode::DEFAULT);
        MainRunLoop::shared().resetForTesting();
    }

    virtual host::ui::ScrollView& pages() = 0;

    // The pages move 1 pt as a drag moves them, then a turn of the loop in tracking mode and
    // the layout pass.
    void trackingFrame() {
        auto& scroll = pages();
        const double page = scroll.frame().size.width;
        if (m_offset + m_step > page + DRAG_SPAN || m_offset + m_step < page) m_step = -m_step;
        m_offset += m_step;
        scroll.setContentOffset(Point{m_offset, 0});
        MainRunLoop::shared().runFor(FRAME_MILLIS);
        window->layoutIfNeeded();
    }
    // A frame's time of the loop in default mode (one display-link frame), then the layout pass.
    void idleFrame() {
        MainRunLoop::shared().runFor(FRAME_MILLIS);
        window->layoutIfNeeded();
    }
    void beginTracking() {
        MainRunLoop::shared().setMode(RunLoopMode::TRACKING);
        m_offset = pages().contentOffset().x;
    }
    // Back on the featured page, at rest.
    void endTracking() {
        pages().setContentOffset(Point{pages().frame().size.width, 0});
        MainRunLoop::shared().setMode(RunLoopMode::DEFAULT);
        idleFrame();
    }
    void warmUp() {
        beginTracking();
        for (int i = 0; i < 4 * static_cast<int>(DRAG_SPAN); ++i) trackingFrame();
        endTracking();
        for (int i = 0; i < 120; ++i) idleFrame();
    }

    host::base::ManualClock clock{0};
    std::shared_ptr<host::ui::Window> window;
    std::shared_ptr<host::base::DisplayLink> displayLink;

private:
    double m_offset = 0;
    double m_step = 1;
};

// The root view controller with the fixture set loaded, on the featured page.
class MainScreen : public Stage {
public:
    MainScreen() {
        CHModel::resetForTesting();
        CHModel::sharedInstance().showFirstTimeUseAnimation = false;
        root = CHMainViewControllerCommon::create<CHMainViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->setFrame(window->bounds());
        root->view()->layoutIfNeeded();
        settle();
        auto& content = CHModel::sharedInstance().contentManager();
        content.retrieveChannelsWithCompletion(nullptr);
        content.retrieveFeaturedChannelWithCompletion(nullptr);
        settle();
        root->setCurrentPage(2);
        settle();
        warmUp();
        root->mainView().stopFirstTimeUseAnimation();
        root->stopAnimateZibbsEyesLogo();
        for (int i = 0; i < 120; ++i) idleFrame();
    }
    ~MainScreen() override {
        window.reset();
        root.reset();
        settle();
        CHModel::resetForTesting();
    }
    host::ui::ScrollView& pages() override { return *root->mainView().contentScrollView; }

    std::shared_ptr<CHMainViewController> root;
};

// A bare paging scroll view of four empty pages filling the window.
class BarePages : public Stage {
public:
    BarePages() {
        controller = std::make_shared<host::ui::ViewController>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        const Rect bounds = window->bounds();
        controller->view()->setFrame(bounds);
        scroll = std::make_shared<host::ui::ScrollView>(bounds);
        scroll->setPagingEnabled(true);
        for (int i = 0; i < 4; ++i) {
            scroll->addSubview(std::make_shared<host::ui::View>(
                Rect(bounds.width() * i, 0, bounds.width(), bounds.height())));
        }
        scroll->setContentSize(host::ui::Size{bounds.width() * 4, bounds.height()});
        controller->view()->addSubview(scroll);
        scroll->setContentOffset(Point{bounds.width(), 0});
        window->layoutIfNeeded();
        settle();
        warmUp();
    }
    host::ui::ScrollView& pages() override { return *scroll; }

    std::shared_ptr<host::ui::ViewController> controller;
    std::shared_ptr<host::ui::ScrollView> scroll;
};

constexpr int PEER_FRAMES = 4000;

// The peer's time per frame, measured once per run.
double peerFrameSeconds() {
    static double seconds = [] {
        BarePages peer;
        peer.beginTracking();
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < PEER_FRAMES; ++i) peer.trackingFrame();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / PEER_FRAMES;
    }();
    return seconds;
}

template <class S, bool TRACKING>
void BM_Frame(benchmark::State& state) {
    const double peer = peerFrameSeconds();
    S screen;
    if (TRACKING) screen.beginTracking();
    const long allocations = s_allocations.load();
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (TRACKING) {
            screen.trackingFrame();
        } else {
            screen.idleFrame();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto frames = static_cast<double>(state.iterations());
    state.counters["ratio"] = seconds / frames / peer;
    state.counters["allocs"] = static_cast<double>(s_allocations.load() - allocations) / frames;
}
BENCHMARK(BM_Frame<MainScreen, true>)->Name("BM_TrackingFrame");
BENCHMARK(BM_Frame<MainScreen, false>)->Name("BM_IdleFrame");
BENCHMARK(BM_Frame<BarePages, true>)->Name("BM_PeerTrackingFrame");

// Runs `frames` frames of `stage`, collecting only inside them, and dumps them as `name`; prints
// the allocations per frame.
template <class F>
void collect(const char* name, int frames, F frame) {
    const long before = s_allocations.load();
    for (int i = 0; i < frames; ++i) {
        CALLGRIND_TOGGLE_COLLECT;
        frame();
        CALLGRIND_TOGGLE_COLLECT;
    }
    CALLGRIND_DUMP_STATS_AT(name);
    std::printf("%s: %d frames, %.2f allocations per frame\n", name, frames,
                static_cast<double>(s_allocations.load() - before) / frames);
}

int runForCallgrind(int frames) {
    {
        MainScreen screen;
        screen.beginTracking();
        collect("tracking frames", frames, [&] { screen.trackingFrame(); });
        screen.endTracking();
        for (int i = 0; i < 120; ++i) screen.idleFrame();
        collect("idle frames", frames, [&] { screen.idleFrame(); });
    }
    {
        BarePages peer;
        peer.beginTracking();
        collect("peer tracking frames", frames, [&] { peer.trackingFrame(); });
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--callgrind") == 0) return runForCallgrind(argc > 2 ? std::atoi(argv[2]) : 1000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
