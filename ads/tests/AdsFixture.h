#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdServiceFixture.h"
#include "AdsImpl.h"
#include "FakeView.h"
#include "ads/Ads.h"
#include "ads/detail/ViewFactory.h"
#include "host/base/Clock.h"
#include "host/ui/Application.h"
#include "lang/event/EventProcessor.h"

namespace kcs::ads {

// The ad manager over the loopback ad service, on the manual clock, with every view a FakeView
// made through the factory's makers (in the order the ads arrive).
class AdsTest : public AdServiceTest {
protected:
    void SetUp() override {
        clock = &env.manualClock();
        AdServiceTest::SetUp();
        ViewFactory::Makers makers;
        auto make = [this](ViewListener* listener) {
            auto view = std::make_shared<FakeView>(listener);
            view->onLoad = onLoad;
            made.push_back(view);
            return view;
        };
        makers.richMedia = [make](ViewListener* listener, bool, int, int, int, int, float) { return make(listener); };
        makers.video = [make](ViewListener* listener, ContentCache*) { return make(listener); };
        makers.network = makers.video;
        ViewFactory::setMakersForTesting(makers);
    }
    void TearDown() override {
        ads.reset();
        made.clear();
        ViewFactory::setMakersForTesting({});
        AdServiceTest::TearDown();
    }

    void start() {
        ads = std::make_unique<Ads>(identity);
        impl = &ads->implForTesting();
        ads->setStateChangedCallback([this](const std::string& placement, Ads::State state) {
            states.push_back(placement + " " + std::to_string(state));
            if (onState) onState(placement, state);
        });
    }

    // Moves the manual clock and the event processor on by the same step, then runs what fell due.
    void step(int64_t millis) {
        clock->advance(millis);
        lang::event::EventProcessor::updateDefault(static_cast<float>(millis) / 1000.0f);
        lang::event::EventProcessor::updateDefault(0.0f);
    }
    // Runs updates of no time until `done` holds, then once more; a safety net of real time bounds
    // the wait.
    [[nodiscard]] bool waitFor(const std::function<bool()>& done) {
        env.setTickSeconds(0.0f);
        const bool held = pumpUntil(done);
        env.setTickSeconds(PUMP_SECONDS);
        return held;
    }

    // With `path` held at the cloud: once `count` requests to it have arrived in all, answers the
    // waiting ones and holds later ones again. Runs no update, so what the answers start on the
    // event thread has not run yet. False when the requests or the answers did not come.
    bool answerHeld(const std::string& path, size_t count) {
        if (!cloud.waitForRequests(path, count)) return false;
        cloud.release(path);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(cloud::CloudServer::MAX_WAIT_MILLIS);
        auto answered = [&] {
            for (const auto& request : cloud.requests(path))
                if (request.status == 0) return false;
            return true;
        };
        // The cloud's workers answer in real time; the environment's runUntil would update the
        // SDK meanwhile, which this wait must not do.
        while (!answered() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cloud.hold(path);
        return answered();
    }

    Ad& record(const std::string& placement) { return *impl->recordForTesting(placement); }
    AdRequester::State requesterState(const std::string& placement) {
        return record(placement).requester->getState();
    }
    // Waits until the placement's answer has been handled.
    bool settle(const std::string& placement) {
        return waitFor([&] { return requesterState(placement) != AdRequester::LOADING; });
    }
    // Registers `placement` with `answer` queued and waits for its view; null when none came.
    FakeView* addWithView(const std::string& placement, const std::string& answer) {
        cloud.queueAdAnswer(placement, answer);
        const size_t before = made.size();
        ads->addPlacement(placement);
        if (!settle(placement) || made.size() != before + 1) return nullptr;
        return made.back().get();
    }
    // As addWithView, and the view reports ready.
    FakeView* addReady(const std::string& placement, const std::string& answer) {
        FakeView* view = addWithView(placement, answer);
        if (view) {
            view->ready = true;
            view->reportState(VIEW_READY);
        }
        return view;
    }
    // Shows the placement and has its view report shown.
    void showNow(const std::string& placement, FakeView& view) {
        ASSERT_TRUE(ads->show(placement));
        view.visible = true;
        view.reportState(VIEW_SHOWN);
    }
    void closeNow(FakeView& view) {
        view.visible = false;
        view.reportState(VIEW_CLOSED);
    }
    // The ad requests the service received for `placement`, oldest first.
    std::vector<Pairs> adRequests(const std::string& placement) {
        std::vector<Pairs> forms;
        for (const auto& request : requestsTo("/ads/1.0/ad")) {
            Pairs form = formOf(request);
            if (valueOf(form, "ctx") == placement) forms.push_back(std::move(form));
        }
        return forms;
    }
    std::vector<cloud::RecordedRequest> outsideRequests() {
        std::vector<cloud::RecordedRequest> outside;
        for (const auto& request : cloud.requests())
            if (request.outside) outside.push_back(request);
        return outside;
    }
    size_t outsideRequestsTo(const std::string& path) {
        size_t count = 0;
        for (const auto& request : outsideRequests()) count += request.path == path;
        return count;
    }
    static std::vector<std::string> openedUrls() { return host::ui::Application::sharedApplication().openedURLs(); }

    host::base::ManualClock* clock = nullptr;
    std::unique_ptr<Ads> ads;
    Ads::Impl* impl = nullptr;
    std::vector<std::string> states;
    std::function<void(const std::string&, Ads::State)> onState;
    std::function<void(FakeView&)> onLoad;
    std::vector<std::shared_ptr<FakeView>> made;
};

} // namespace kcs::ads
