#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lang/Object.h"

namespace kcs::ads {

// The in-app browser that shows an ad's link full screen. Main thread only.
class EmbeddedBrowser : public lang::Object {
public:
    // `onHidden` runs each time the browser has left the screen; it may release the browser.
    explicit EmbeddedBrowser(const std::function<void()>& onHidden);
    ~EmbeddedBrowser() override;

    // A text without a scheme is taken as an http URL.
    void load(const std::string& url);
    void present();

    struct Cell;
    Cell& cell() { return *m_cell; }

private:
    std::unique_ptr<Cell> m_cell;
};

} // namespace kcs::ads
