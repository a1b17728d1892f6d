#pragma once

#include <functional>
#include <string>

#include "lang/Object.h"

namespace kcs::ads {

// The in-app browser that shows an ad's link full screen. The ad screens install the maker at
// start-up; until then the ad manager opens links outside the app. Main thread only.
class EmbeddedBrowser : public lang::Object {
public:
    // `onHidden` runs each time the browser has left the screen; it may release the browser.
    using Maker = std::function<lang::Ptr<EmbeddedBrowser>(const std::function<void()>& onHidden)>;

    // An empty maker removes the installed one.
    static void setMaker(Maker maker);
    // A new browser from the installed maker, or null when none is installed.
    static lang::Ptr<EmbeddedBrowser> make(const std::function<void()>& onHidden);

    // A text without a scheme is taken as an http URL.
    virtual void load(const std::string& url) = 0;
    virtual void present() = 0;
};

} // namespace kcs::ads
