/*
 * Test doubles for the ad view interfaces. FakeView appends each call from its owner to calls,
 * takes its answers from public fields, and forwards its report methods to its listener with
 * itself as the view. RecordingViewListener turns each listener call into a line of text and keeps
 * the view it came from. FakeView's show and hide first run View's versions, which store the
 * placement, so reports from onShow or onHide carry the new placement. Together they let a test
 * script a view and read back, in order, both what was asked of it and what it reported.
 */
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ads/detail/View.h"

namespace kcs::ads {

// A view that records what its owner asks of it, answers as scripted and makes listener calls on
// demand, also from inside its own load or hide (through onLoad and onHide).
class FakeView : public View {
public:
    // One call on the view; placement is empty for load and reset, and ad is empty for every call
    // except load.
    struct Call {
        std::string name; // "load", "show", "hide" or "reset"
        std::string placement;
        std::map<std::string, std::string> ad; // load's argument
    };

    explicit FakeView(ViewListener* listener, Acceptance acceptance = {}) : View(listener, std::move(acceptance)) {}

    // The call is recorded before onLoad runs, so its record comes before anything onLoad causes.
    void load(const std::map<std::string, std::string>& ad) override {
        calls.push_back({"load", "", ad});
        if (onLoad) onLoad(*this);
    }
    // View::show runs first, so placement already holds the new value when the call is recorded
    // and when onShow reports.
    bool show(const std::string& placement) override {
        View::show(placement);
        calls.push_back({"show", placement, {}});
        if (onShow) onShow(*this);
        return showAnswer;
    }
    // As with show, the placement is stored first. Hiding with "p2" and reporting state 0 from
    // onHide gives the listener line "state 0 [p2]".
    bool hide(const std::string& placement) override {
        View::hide(placement);
        calls.push_back({"hide", placement, {}});
        if (onHide) onHide(*this);
        return hideAnswer;
    }
    bool isVisible() override { return visible; }
    // Reset only records itself; it changes none of the scripted answers.
    void reset() override { calls.push_back({"reset", "", {}}); }
    bool isLoading() override { return loading; }
    bool isReady() override { return ready; }

    // The names of the recorded calls, in order.
    std::vector<std::string> callNames() const {
        std::vector<std::string> names;
        for (const auto& call : calls) names.push_back(call.name);
        return names;
    }

    // Listener calls, with this view and its current placement unless given.
    void reportState(int state) { listener->onStateChanged(*this, state, placement); }
    // Needed for reports from onLoad, because load leaves placement as it was.
    void reportState(int state, const std::string& where) { listener->onStateChanged(*this, state, where); }
    void reportSize(int width, int height) { listener->onSizeChanged(*this, width, height, placement); }
    void reportClick(const std::string& linkId = "") { listener->onClick(*this, linkId, placement); }
    void reportVideoClick(int percent, const std::string& linkId = "") {
        listener->onVideoClick(*this, percent, linkId, placement);
    }
    void reportImpression(const std::string& adId = "") { listener->onImpression(*this, adId, placement); }
    void reportVideoComplete(int percent, const std::string& adId = "") {
        listener->onVideoComplete(*this, percent, adId, placement);
    }
    void reportTrack3rdParty(const std::string& url) { listener->onTrack3rdParty(*this, url, placement); }
    void reportOpenUrl(const std::string& url, bool inApp) { listener->onOpenUrl(*this, url, inApp, placement); }

    // Every call from the owner, in order of arrival.
    std::vector<Call> calls;
    // What show and hide return and what isVisible, isLoading and isReady report; a test changes
    // them to script the view's state.
    bool showAnswer = true;
    bool hideAnswer = true;
    bool visible = false;
    bool loading = false;
    bool ready = false;
    // Run at the end of load, show and hide: a place for synchronous reports.
    std::function<void(FakeView&)> onLoad;
    std::function<void(FakeView&)> onShow;
    std::function<void(FakeView&)> onHide;
};

// Records every listener call as one line of text.
class RecordingViewListener : public ViewListener {
public:
    // Each line holds the callback's kind, its values and the placement in brackets; state 3 with
    // placement p gives "state 3 [p]".
    void onStateChanged(View& view, int state, const std::string& placement) override {
        add(view, "state " + std::to_string(state) + " [" + placement + "]");
    }
    void onSizeChanged(View& view, int width, int height, const std::string& placement) override {
        add(view, "size " + std::to_string(width) + "x" + std::to_string(height) + " [" + placement + "]");
    }
    void onClick(View& view, const std::string& linkId, const std::string& placement) override {
        add(view, "click " + linkId + " [" + placement + "]");
    }
    void onVideoClick(View& view, int percent, const std::string& linkId, const std::string& placement) override {
        add(view, "videoClick " + std::to_string(percent) + " " + linkId + " [" + placement + "]");
    }
    void onImpression(View& view, const std::string& adId, const std::string& placement) override {
        add(view, "impression " + adId + " [" + placement + "]");
    }
    void onVideoComplete(View& view, int percent, const std::string& adId, const std::string& placement) override {
        add(view, "videoComplete " + std::to_string(percent) + " " + adId + " [" + placement + "]");
    }
    void onTrack3rdParty(View& view, const std::string& url, const std::string& placement) override {
        add(view, "track " + url + " [" + placement + "]");
    }
    void onOpenUrl(View& view, const std::string& url, bool inApp, const std::string& placement) override {
        // An in-app open adds " in-app" after the URL, as in "open u in-app [p]".
        add(view, std::string("open ") + url + (inApp ? " in-app" : "") + " [" + placement + "]");
    }

    // events[i] and views[i] come from the same call, so the two vectors always have the same
    // length.
    std::vector<std::string> events;
    std::vector<View*> views;

private:
    // Both pushes happen here and nowhere else, which keeps events and views in step.
    void add(View& view, std::string line) {
        events.push_back(std::move(line));
        views.push_back(&view);
    }
};

} // namespace kcs::ads
