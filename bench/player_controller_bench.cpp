// A one-hour episode played through the full-screen player controller on the manual clock
// (36,000 ticks of its tenth-of-a-second observer: progress, labels, prefetch window, cue points,
// quartile reports, countdown and title-card checks), beside a peer: the same item on a bare player
// whose observer does nothing. Reports nanoseconds per tick of each ("controller_ns", "bare_ns"),
// their "ratio", and the global allocations per tick of each ("allocs_per_tick",
// "bare_allocs_per_tick").

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "CountingAllocator.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/player/CHVideoPlayerViewController.h"
#include "host/base/Bundle.h"
#include "host/base/Clock.h"
#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/base/UserDefaults.h"
#include "host/device/Device.h"
#include "host/media/Player.h"
#include "host/media/PlayerItem.h"
#include "host/media/TestCatalogue.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/Window.h"

namespace {

constexpr int64_t ITEM_MILLIS = 3600 * 1000;
constexpr int64_t TICK_MILLIS = 100;
constexpr const char* URL = "https://media.test/one-hour.m3u8";

void setUpProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    static std::string folder = [] {
        char name[] = "/tmp/player_controller_bench.XXXXXX";
        return std::string(::mkdtemp(name) ? name : "/tmp");
    }();
    host::base::UserDefaults::configureStandard(folder);
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder));
    host::render::install();
    host::device::setMainScreen(host::device::Screen{320, 568, 2.0f});
    host::device::setStatusBarOrientation(host::device::LANDSCAPE_LEFT);
    // No identity: the analytics reach no session and no pixel goes out.
    CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
    host::media::TestCatalogue::shared().set(URL, host::media::MediaScript{.durationSeconds = ITEM_MILLIS / 1000.0});
}

void BM_OneHourEpisodeThroughThePlayerController(benchmark::State& state) {
    setUpProcess();
    auto& loop = host::base::MainRunLoop::shared();
    double controllerNanos = 0;
    double bareNanos = 0;
    long controllerAllocations = 0;
    long bareAllocations = 0;
    for (auto _ : state) {
        host::base::ManualClock clock(0);
        loop.resetForTesting();
        CHModel::resetForTesting();
        // The ads wrapper is not made yet: the pre-roll is skipped at once.
        CHPlume::sharedInstance().setPlumeAds(nullptr);
        auto video = std::make_shared<CHVideo>();
        video->identifier = "one-hour";
        video->renditionUrl = host::base::Url::parse(URL);
        video->adCuePoints = {ITEM_MILLIS * 2.0};
        auto next = std::make_shared<CHVideo>(*video);
        next->identifier = "next";
        auto controller = CHVideoPlayerViewController::create();
        auto window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        controller->setCurrentVideo(video, {video, next}, nullptr, false);
        controller->startPlaybackWithAutoplayEnabled(false, nullptr);
        host::base::drainGlobalAndMainQueues();
        loop.runFor(1);
        long before = s_allocations.load();
        auto start = std::chrono::steady_clock::now();
        loop.runFor(ITEM_MILLIS + 1000);
        controllerNanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        controllerAllocations += s_allocations.load() - before;
        if (controller->videoPlayerState() != CHVideoPlayerStateEnded) state.SkipWithError("the episode did not end");
        window.reset();
        controller.reset();
        loop.resetForTesting();

        clock.set(0);
        auto item = host::media::PlayerItem::playerItemWithURL(*host::base::Url::parse(URL));
        auto player = host::media::Player::playerWithItem(item);
        host::base::drainGlobalAndMainQueues();
        auto observer = player->addPeriodicTimeObserverForInterval(host::media::Time::makeWithSeconds(0.1f, 1000000000),
                                                                   [](host::media::Time) {});
        player->play();
        before = s_allocations.load();
        start = std::chrono::steady_clock::now();
        loop.runFor(ITEM_MILLIS + 1000);
        bareNanos += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        bareAllocations += s_allocations.load() - before;
        player->removeTimeObserver(observer);
        player.reset();
        loop.resetForTesting();
    }
    const double ticks = static_cast<double>(ITEM_MILLIS / TICK_MILLIS) * static_cast<double>(state.iterations());
    state.counters["controller_ns"] = controllerNanos / ticks;
    state.counters["bare_ns"] = bareNanos / ticks;
    state.counters["ratio"] = controllerNanos / bareNanos;
    state.counters["allocs_per_tick"] = static_cast<double>(controllerAllocations) / ticks;
    state.counters["bare_allocs_per_tick"] = static_cast<double>(bareAllocations) / ticks;
}
BENCHMARK(BM_OneHourEpisodeThroughThePlayerController)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
