#pragma once

namespace pf {

// Hears the store's product page. Main thread.
class StoreListener {
public:
    virtual ~StoreListener() = default;
    virtual void onStoreFailedToConnect() {}
    virtual void onStorePageShown() {}
    virtual void onStorePageFinished() {}
};

} // namespace pf
