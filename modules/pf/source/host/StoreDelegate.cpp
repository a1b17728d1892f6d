/*
 * Presents the store's product page on the key window's root view controller and forwards its
 * events to an unowned listener pointer. show needs an object made by create, because the page's
 * delegate link comes from weak_from_this.
 */
#include "StoreDelegate.h"

#include <utility>

#include "KeyWindowRoot.h"

namespace pf {

void StoreDelegate::presentStoreViewController(
    const std::shared_ptr<host::store::StoreProductViewController>& controller) {
    if (auto root = keyWindowRootViewController()) root->presentViewController(controller, true, nullptr);
    if (m_listener) m_listener->onStorePageShown();
}

void StoreDelegate::productViewControllerDidFinish(host::store::StoreProductViewController& controller) {
    (void)controller;
    if (auto root = keyWindowRootViewController()) root->dismissViewControllerAnimated(true, nullptr);
    // std::exchange clears the listener before calling it. A later finish or failure then reports
    // nothing unless a new listener is set, even from inside this call.
    if (auto* listener = std::exchange(m_listener, nullptr)) listener->onStorePageFinished();
}

void StoreDelegate::failedToConnectToStore() {
    if (auto* listener = std::exchange(m_listener, nullptr)) listener->onStoreFailedToConnect();
}

std::shared_ptr<StorePage> StorePage::create() {
    return std::make_shared<StoreDelegate>();
}

void StoreDelegate::show() {
    auto page = std::make_shared<host::store::StoreProductViewController>();
    page->setDelegate(weak_from_this());
    presentStoreViewController(page);
}

} // namespace pf
