/*
 * Delivers a Done tap to the delegate on a test's request.
 */
#include "host/store/StoreProductViewController.h"

namespace host::store {

void StoreProductViewController::finishForTesting() {
    // Keeps this controller alive through the delegate call, even if the delegate drops the last
    // other reference.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->productViewControllerDidFinish(*this);
}

} // namespace host::store
