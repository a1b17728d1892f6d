// A small program of the framework's own that shows what is built so far: it writes every log
// record to standard error, logs at each level, hands one analytics event to a listener, delivers
// delayed closures through the event processor from the main run loop's display link, and keeps a
// JSON value in the encrypted registry under the data root (TESSEL_DATA_ROOT).

#include <cstdio>
#include <map>
#include <string>

#include "core/Registry.h"
#include "host/base/RunLoop.h"
#include "host/base/Settings.h"
#include "lang/Analytics.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lang/Object.h"
#include "lang/Signal.h"
#include "lang/Thread.h"
#include "lang/Time.h"
#include "lang/event/EventProcessor.h"
#include "util/JSON.h"

namespace {

class StderrLogListener : public lang::log::Listener {
public:
    void onLog(const lang::log::Record& record) override {
        std::fprintf(stderr, "%lld [%s] %s: %s\n", static_cast<long long>(record.time),
                     lang::log::getLevelName(record.level), record.tag.c_str(), record.message.c_str());
    }
};

class PrintingAnalyticsListener : public lang::analytics::Listener {
public:
    void onEvent(const lang::analytics::Record& record) override {
        std::fprintf(stderr, "analytics event \"%s\":", record.name.c_str());
        for (const auto& [key, value] : record.parameters) {
            std::fprintf(stderr, " %s=%s", key.c_str(), value.c_str());
        }
        std::fprintf(stderr, "\n");
    }
};

} // namespace

int main() {
    StderrLogListener logListener;
    PrintingAnalyticsListener analyticsListener;
    lang::log::addListener(&logListener);
    lang::analytics::addListener(&analyticsListener);

    // A settings file that is named but cannot be used is reported once, here; the registry then
    // leaves its file alone rather than read it with the wrong key and save over it.
    if (const std::string& error = host::base::Settings::shared().loadError(); !error.empty()) {
        LANG_LOG("Settings", lang::log::ERROR, "Running without the deployment settings: %s", error.c_str());
    }

    for (int level = lang::log::AUDIT; level <= lang::log::VERBOSE; ++level) {
        LANG_LOG("Demo", level, "a record at level %d (%s)", level, lang::log::getLevelName(level));
    }

    LANG_LOG("Demo", lang::log::INFO, "%s",
             lang::Format("{0} of {1} episodes watched ({2,#.#}%)", 3, 12, 25.0).toString().c_str());
    try {
        lang::Format("{1}", "only one argument").toString();
    } catch (const lang::FormatException& e) {
        LANG_LOG("Demo", lang::log::WARNING, "caught: %s", e.what());
    }

    lang::Signal done;
    lang::Ptr<lang::Thread> worker = lang::makePtr<lang::Thread>(
        [&done] {
            lang::Thread::setCurrentThreadName("DemoWorker");
            lang::analytics::logEvent("demo_started", {{"channel", "42"}, {"source", "demo"}});
            done.set();
        },
        true);
    done.wait(1000);
    worker->join();

    // The per-frame tick: each display-link frame advances the event processor by the frame's time.
    auto& loop = host::base::MainRunLoop::shared();
    int64_t lastFrameMillis = lang::getUptimeMillis();
    auto displayLink = host::base::DisplayLink::create([&lastFrameMillis](host::base::DisplayLink& link) {
        const float dt = static_cast<float>(link.timestampMillis() - lastFrameMillis) / 1000.0f;
        lastFrameMillis = link.timestampMillis();
        lang::event::EventProcessor::updateDefault(dt);
    });
    displayLink->addToRunLoop(host::base::RunLoopMode::DEFAULT);
    auto& events = lang::event::EventProcessor::getDefault();
    bool delivered = false;
    events.post(0, 0.1f, [] { LANG_LOG("Demo", lang::log::INFO, "a closure delayed by 0.1 s ran"); });
    events.post(0, 0.2f, [&delivered] {
        LANG_LOG("Demo", lang::log::INFO, "a closure delayed by 0.2 s ran");
        delivered = true;
    });
    loop.runUntil([&delivered] { return delivered; }, 2000);
    displayLink->invalidate();

    // A value kept between runs in the encrypted registry, in the app-data folder of the data root.
    const std::string stored = kcs::core::getCloudValue("demo");
    util::JSON visit = util::JSON::parse(stored.empty() ? std::string("{\"runs\":0}") : stored);
    visit["runs"] = util::JSON(visit.getNumberMember<int64_t>("runs") + 1);
    kcs::core::setCloudValue("demo", visit.toString());
    LANG_LOG("Demo", lang::log::INFO, "registry value \"demo\" is now %s", visit.toString().c_str());

    lang::analytics::removeListener(&analyticsListener);
    lang::log::removeListener(&logListener);
    return 0;
}
