#pragma once

#include <string>

#include "lang/Object.h"

namespace kcs::ads {

// The web page of a rich-media ad or an end card: a handle on the platform's ad web screen.
// Main thread only.
class WebView : public lang::Object {
public:
    // What the page reports. Calls arrive on the main thread; a listener may release the handle
    // inside any of them.
    class Listener {
    public:
        virtual void onPageLoaded(WebView& view, bool ok) = 0;
        virtual void onLinkClicked(WebView& view, const std::string& url) = 0;
        virtual void onTrackEvent(WebView& view, const std::string& type, const std::string& id) = 0;
        virtual void onVideoEnded(WebView& view, const std::string& videoId, float percent) = 0;
        virtual void onVideoStarted(WebView& view) = 0;
        virtual void onExpanded(WebView& view) = 0;
        virtual void onCollapsed(WebView& view) = 0;
        virtual void onHidden(WebView& view) = 0;

    protected:
        ~Listener() = default;
    };

    class Impl;

    // `newsFeed` picks the platform's newer web view family where the platform has it.
    explicit WebView(bool newsFeed);
    ~WebView() override;

    // Not owned. A null listener keeps the one set before; until one is set, reports are dropped.
    void setListener(Listener* listener);
    // Shows the page inline at this frame (pixels) instead of full screen.
    void setFrame(int x, int y, int w, int h);
    void setScale(float scale);
    // The ad's presentation settings, JSON text.
    void setUIProperties(const std::string& json);
    // "mraid", "kavel", or anything else for a plain page.
    void setRichMediaStandard(const std::string& standard);
    // An http or https URL; anything else is not loaded and reports a failed load.
    void load(const std::string& url);
    void loadHtml(const std::string& html);
    void present();
    void dismiss(bool animated);

    // The platform screen, for the ad code's own platform side and tests.
    Impl& impl() { return *m_impl; }

private:
    lang::Ptr<Impl> m_impl;
};

} // namespace kcs::ads
