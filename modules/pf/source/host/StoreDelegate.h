#pragma once

#include <memory>

#include "host/store/StoreProductViewController.h"
#include "pf/StoreListener.h"

namespace pf {

// Shows the store's product page from the root view controller and reports it to its listener,
// which it forgets once the page has finished or the connection failed. Holds no listener.
// Main thread only.
class StoreDelegate : public StorePage,
                      public host::store::StoreProductViewControllerDelegate,
                      public std::enable_shared_from_this<StoreDelegate> {
public:
    StoreListener* listener() const override { return m_listener; }
    void setListener(StoreListener* listener) override { m_listener = listener; }

    // Makes a product page with this helper as its delegate and presents it.
    void show() override;

    // Presents `controller` (prepared by the caller, this helper its delegate) animated, then
    // tells the listener that the page is shown.
    void presentStoreViewController(const std::shared_ptr<host::store::StoreProductViewController>& controller);
    // Dismisses the page animated, tells the listener that it finished and forgets the listener.
    void productViewControllerDidFinish(host::store::StoreProductViewController& controller) override;
    // Tells the listener that the store could not be reached and forgets the listener.
    void failedToConnectToStore() override;

private:
    StoreListener* m_listener = nullptr;
};

} // namespace pf
