// The cost of one frame of the presented player on a 568-point landscape phone, with a 40 s episode
// playing from 21 s, the controls shown without their timer, autoplay on, no card and no animation.
// A tick frame carries the tenth-of-a-second observer (the media observer, the controller's steps,
// the thresholds, labels and progress) and the layout pass; a frame between ticks only turns the
// loop and lays out. Drawing is not part of a frame.
//
// Google Benchmark times the tick frame ("BM_TickFrame") beside a peer that does the visible work by
// hand ("BM_TickFramePeer": two "mm:ss" texts, two progress frames, four threshold compares), and
// reports allocations per frame. Under callgrind, run with `--collect-atstart=no`: only the measured
// frames are collected ("--callgrind" runs 100 tick frames and 100 frames between ticks, no
// Google Benchmark).

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CountingAllocator.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/player/CHVideoPlayerView.h"
#include "app/player/CHVideoPlayerViewController.h"
#include "host/base/Bundle.h"
#include "host/base/Clock.h"
#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/base/UserDefaults.h"
#include "host/device/Device.h"
#include "host/media/Player.h"
#include "host/media/TestCatalogue.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/Window.h"

namespace {

constexpr const char* URL = "https://media.test/forty-seconds.m3u8";
constexpr double START_SECONDS = 21;
// Ticks from 21 s before the countdown card's window (9 s left) begins.
constexpr int TICKS_PER_RUN = 95;

void setUpProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    static std::string folder = [] {
        char name[] = "/tmp/app_player_bench.XXXXXX";
        return std::string(::mkdtemp(name) ? name : "/tmp");
    }();
    host::base::UserDefaults::configureStandard(folder);
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder));
    host::render::install();
    host::device::setInterfaceIdiom(host::device::IDIOM_PHONE);
    host::device::setMainScreen(host::device::Screen{320, 568, 2.0f});
    host::device::setStatusBarOrientation(host::device::LANDSCAPE_LEFT);
    // No identity: the analytics reach no session and no pixel goes out.
    CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
    CHPlume::sharedInstance().setPlumeAds(nullptr);
    host::media::TestCatalogue::shared().set(URL, host::media::MediaScript{.durationSeconds = 40});
}

// The player presented without animation from a root screen, playing the middle of three.
struct PresentedPlayer {
    host::base::ManualClock clock{0};
    std::shared_ptr<host::ui::ViewController> root = std::make_shared<host::ui::ViewController>();
    std::shared_ptr<host::ui::Window> window;
    std::shared_ptr<CHVideoPlayerViewController> controller = CHVideoPlayerViewController::create();
    int ticksLeft = 0;

    PresentedPlayer() {
        setUpProcess();
        host::base::MainRunLoop::shared().resetForTesting();
        CHModel::resetForTesting();
        window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        CHVideoList playlist;
        for (const char* id : {"first", "middle", "last"}) {
            auto video = std::make_shared<CHVideo>();
            video->identifier = id;
            video->renditionUrl = host::base::Url::parse(URL);
            video->ageRating = "FI_7";
            playlist.push_back(video);
        }
        controller->setCurrentVideo(playlist[1], playlist, nullptr, false);
        controller->setModalPresentationStyle(host::ui::ModalPresentationStyle::CUSTOM);
        controller->hidePlayerControls();
        root->presentViewController(controller, false, [this] { controller->startPlaybackWithAutoplayEnabled(true, nullptr); });
        settle();
        rewind();
    }
    ~PresentedPlayer() {
        window.reset();
        host::base::drainGlobalAndMainQueues();
        host::base::MainRunLoop::shared().resetForTesting();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            host::base::drainGlobalAndMainQueues();
            host::base::MainRunLoop::shared().runFor(0);
        }
    }
    // Back to 21 s, the controls shown without their timer, the next tick 100 ms away.
    void rewind() {
        controller->avPlayer->seekToTime(host::media::Time::makeWithSeconds(START_SECONDS, 1000));
        settle();
        controller->playerView()->showPlayerControlsWithTimer(false);
        host::base::MainRunLoop::shared().runFor(101);
        window->layoutIfNeeded();
        ticksLeft = TICKS_PER_RUN;
    }
    // One frame: the loop runs for `millis` of media time, then the layout pass.
    void frame(int64_t millis) {
        host::base::MainRunLoop::shared().runFor(millis);
        window->layoutIfNeeded();
    }
};

void BM_TickFrame(benchmark::State& state) {
    PresentedPlayer player;
    long allocations = 0;
    for (auto _ : state) {
        if (player.ticksLeft-- == 0) {
            state.PauseTiming();
            player.rewind();
            state.ResumeTiming();
        }
        const long before = s_allocations.load();
        player.frame(100);
        allocations += s_allocations.load() - before;
    }
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TickFrame);

void BM_FrameBetweenTicks(benchmark::State& state) {
    PresentedPlayer player;
    long allocations = 0;
    int frames = 0;
    for (auto _ : state) {
        // Three frames of 16 ms, then the rest of the tenth outside the timing.
        const long before = s_allocations.load();
        player.frame(16);
        allocations += s_allocations.load() - before;
        if (++frames == 3) {
            state.PauseTiming();
            frames = 0;
            player.frame(52);
            if (player.ticksLeft-- == 0) player.rewind();
            state.ResumeTiming();
        }
    }
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameBetweenTicks);

// The visible work of a tick done by hand.
void BM_TickFramePeer(benchmark::State& state) {
    double seconds = START_SECONDS;
    for (auto _ : state) {
        seconds += 0.1;
        if (seconds > 39) seconds = START_SECONDS;
        char elapsed[16];
        char total[16];
        const int whole = static_cast<int>(seconds);
        std::snprintf(elapsed, sizeof elapsed, "%02d:%02d", whole / 60, whole % 60);
        std::snprintf(total, sizeof total, "/ %02d:%02d", 0, 40);
        const double progress = seconds / 40;
        const double fill[4] = {0, 14, progress * 439 + 22, 16};
        const double knob[4] = {progress * 439, 0, 44, 44};
        const int thresholds = (seconds > 5) + (seconds > 10) + (seconds > 20) + (seconds > 31);
        benchmark::DoNotOptimize(elapsed);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(fill);
        benchmark::DoNotOptimize(knob);
        benchmark::DoNotOptimize(thresholds);
    }
}
BENCHMARK(BM_TickFramePeer);

// 100 tick frames, then 100 frames between ticks, each kind dumped on its own; run under callgrind
// with `--collect-atstart=no` so that only the frames are collected.
int runForCallgrind() {
    PresentedPlayer player;
    long betweenAllocations = 0;
    for (int i = 0; i < 100; ++i) {
        if (player.ticksLeft-- == 0) player.rewind();
        CALLGRIND_TOGGLE_COLLECT;
        player.frame(100);
        CALLGRIND_TOGGLE_COLLECT;
    }
    CALLGRIND_DUMP_STATS_AT("tick frames");
    player.rewind();
    for (int i = 0; i < 100; ++i) {
        player.frame(50);
        const long before = s_allocations.load();
        CALLGRIND_TOGGLE_COLLECT;
        player.frame(1);
        CALLGRIND_TOGGLE_COLLECT;
        betweenAllocations += s_allocations.load() - before;
        player.frame(49);
        if (player.ticksLeft-- == 0) player.rewind();
    }
    CALLGRIND_DUMP_STATS_AT("frames between ticks");
    std::printf("allocations in frames between ticks: %ld\n", betweenAllocations);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--callgrind") == 0) return runForCallgrind();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
