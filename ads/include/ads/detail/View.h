#pragma once

#include <functional>
#include <map>
#include <string>

#include "lang/Object.h"

namespace kcs::ads {

class View;

// What a view reports to its owner (the ad manager). Views never delete a listener through this
// interface, so its destructor is protected and not virtual.
class ViewListener {
public:
    virtual void onStateChanged(View& view, int state, const std::string& placement) = 0;
    virtual void onSizeChanged(View& view, int width, int height, const std::string& placement) = 0;
    // An empty link or ad id stands for the ad's own "linkId" or "adId".
    virtual void onClick(View& view, const std::string& linkId, const std::string& placement) = 0;
    virtual void onVideoClick(View& view, int percent, const std::string& linkId, const std::string& placement) = 0;
    virtual void onImpression(View& view, const std::string& adId, const std::string& placement) = 0;
    virtual void onVideoComplete(View& view, int percent, const std::string& adId, const std::string& placement) = 0;
    virtual void onTrack3rdParty(View& view, const std::string& url, const std::string& placement) = 0;
    virtual void onOpenUrl(View& view, const std::string& url, bool inApp, const std::string& placement) = 0;

protected:
    ~ViewListener() = default;
};

// The states a view reports through ViewListener::onStateChanged.
enum ViewState : int {
    VIEW_CLOSED = 0,   // closed by the user or by the ad
    VIEW_SHOWN = 1,
    VIEW_EXPANDED = 2, // rich media grew or started a video
    VIEW_READY = 3,    // ready to show
    VIEW_FAILED = 4,   // failed to load or to show
};

// One ad's view: loads the ad's content, shows and hides it, and reports to its listener.
//
// Views are held only through std::shared_ptr and made with std::make_shared, although they are
// lang::Objects: never put one in a lang::Ptr, whose count would free it a second time. This is
// the one exception to lang::Object living in lang::Ptr.
class View : public lang::Object {
public:
    using Acceptance = std::function<bool(const std::map<std::string, std::string>&)>;

    View(ViewListener* listener, Acceptance acceptance)
        : listener(listener), acceptance(std::move(acceptance)) {}
    ~View() override = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Starts fetching the content and answers at once; the outcome comes as state 3 or 4.
    virtual void load(const std::map<std::string, std::string>& ad) = 0;
    // True when the view started showing. The base remembers the placement and answers false.
    virtual bool show(const std::string& placement);
    // True when the view was hidden. The base remembers the placement and answers false.
    virtual bool hide(const std::string& placement);
    virtual bool isVisible() = 0;
    // Clears the view's per-ad state.
    virtual void reset() = 0;
    virtual bool isLoading() = 0;
    virtual bool isReady() = 0;

    // The ad's parameters; the manager fills them before load.
    std::map<std::string, std::string> ad;
    // Not owned: the manager outlives its views.
    ViewListener* listener = nullptr;
    // The placement of the last show or hide; passed back in reports.
    std::string placement;
    // The view kind's own eligibility test.
    Acceptance acceptance;
};

// The screen's pixels per inch divided by 160.
float getDpScale();
// `text` as a decimal number: leading white space and a sign allowed, nothing after the digits.
// Anything malformed gives 0; values beyond the int range give its limits.
int toInt(const std::string& text);
// True when `text` begins with `prefix`, byte for byte; an empty prefix always matches.
bool startsWith(const std::string& text, const std::string& prefix);

} // namespace kcs::ads
