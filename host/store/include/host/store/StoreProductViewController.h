#pragma once

#include <memory>
#include <string>

#include "host/ui/ViewController.h"

namespace host::store {

class StoreProductViewController;

class StoreProductViewControllerDelegate {
public:
    virtual ~StoreProductViewControllerDelegate() = default;
    // The user tapped Done; the page stays on screen until someone dismisses it.
    virtual void productViewControllerDidFinish(StoreProductViewController& controller) { (void)controller; }
};

// The store's product page, shown modally. There is no store on Linux: the page shows nothing
// and a test finishes it. Main thread only.
class StoreProductViewController : public host::ui::ViewController {
public:
    std::string className() const override { return "StoreProductViewController"; }

    // Not owned: a delegate that is gone hears nothing.
    void setDelegate(std::weak_ptr<StoreProductViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // The user taps Done: the delegate, when still alive, hears it.
    void finishForTesting();

private:
    std::weak_ptr<StoreProductViewControllerDelegate> m_delegate;
};

} // namespace host::store
