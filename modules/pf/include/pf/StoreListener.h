#pragma once

#include <memory>

namespace pf {

// Hears the store's product page. Main thread.
class StoreListener {
public:
    virtual ~StoreListener() = default;
    virtual void onStoreFailedToConnect() {}
    virtual void onStorePageShown() {}
    virtual void onStorePageFinished() {}
};

// The store's product page, shown from the key window's root view controller; its listener hears it
// shown and finished, and is forgotten once the page finished or the connection failed. Holds no
// listener. Main thread only.
class StorePage {
public:
    static std::shared_ptr<StorePage> create();
    virtual ~StorePage() = default;

    // Not owned; null for none.
    virtual StoreListener* listener() const = 0;
    virtual void setListener(StoreListener* listener) = 0;
    // Prepares a product page and presents it, animated; then tells the listener that it is shown.
    virtual void show() = 0;
    // Tells the listener that the store could not be reached, and forgets it.
    virtual void failedToConnectToStore() = 0;
};

} // namespace pf
