#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/Product.h"

namespace kcs {

class CatalogService;
class IdentitySessionBase;

namespace core {
class AsyncServiceBase;
}

namespace payment {

// The outcome of one purchase, as the provider reports it.
struct PurchaseResult {
    int status = 0; // a PaymentProvider::PurchaseStatus
    Payment::Product product;
    std::string transactionId;
    std::map<std::string, std::string> data; // "receipt-data" and "product_id" for purchases and restores
};

// Receives a provider's purchase results.
class PaymentProviderListener {
public:
    virtual ~PaymentProviderListener() = default;
    // Not called by the provider; kept first so the interface has its fixed order.
    virtual void onProviderEvent() {}
    // Called on the thread that reported the purchase (the store glue's: the main thread).
    virtual void onPurchaseResult(const PurchaseResult& result) = 0;
};

// The platform-independent base of an in-app purchase provider: the catalogue as the store knows
// it, the catalogue ids the store does not offer, and the three kinds of results for the
// application. Initialisation and restore results are posted to the event thread through the
// delivery service and dropped once it is gone; purchase results are delivered at once.
// Main thread only.
class PaymentProvider {
public:
    enum PaymentProviderStatus : int { READY = 0, FAILED = 2 };
    enum PurchaseStatus : int { PURCHASED = 0, PURCHASE_FAILED = 1, CANCELLED = 2, DEFERRED = 3, RESTORED = 4 };

    using InitializationCallback = std::function<void(PaymentProviderStatus)>;
    using RestoreCallback = std::function<void(const std::vector<std::string>& transactionIds)>;
    using RestoreFailureCallback = std::function<void()>;

    // `catalogService` may be null (then nothing is told the catalogue); `deliveryService` posts
    // the results to the event thread.
    PaymentProvider(std::shared_ptr<CatalogService> catalogService,
                    std::weak_ptr<core::AsyncServiceBase> deliveryService,
                    std::shared_ptr<IdentitySessionBase> session);
    virtual ~PaymentProvider();
    PaymentProvider(const PaymentProvider&) = delete;
    PaymentProvider& operator=(const PaymentProvider&) = delete;

    // The provider's name, also the tag of its log lines.
    virtual std::string getName() const = 0;

    void setInitializationCallback(InitializationCallback callback) { m_initializationCallback = std::move(callback); }
    void setRestoreCallback(RestoreCallback callback) { m_restoreCallback = std::move(callback); }
    void setRestoreFailureCallback(RestoreFailureCallback callback) { m_restoreFailureCallback = std::move(callback); }
    void setPurchaseListener(std::weak_ptr<PaymentProviderListener> listener) { m_listener = std::move(listener); }

    std::vector<Payment::Product>& getProducts() { return m_products; }
    // Replaces the product list.
    void setProducts(const std::vector<Payment::Product>& products);
    void addUnavailableProduct(const std::string& providerProductId);
    const std::vector<std::string>& getUnavailableProducts() const { return m_unavailableProductIds; }

    // Tells the catalogue service the products, then posts the initialisation callback.
    void initializationDone(PaymentProviderStatus status);
    // Reports one purchase to the listener at once.
    void purchaseDone(const Payment::Product& product, int status, const std::string& transactionId,
                      const std::map<std::string, std::string>& data);
    // Posts the restore callback with a copy of `transactionIds`.
    void restoreDone(const std::vector<std::string>& transactionIds);
    // Posts the restore-failure callback.
    void restoreFailed();

protected:
    std::shared_ptr<IdentitySessionBase> getSession() const { return m_session; }

private:
    // Posts `call` through the delivery service; nothing when it is gone.
    void post(std::function<void()> call);

    std::shared_ptr<CatalogService> m_catalogService;
    std::weak_ptr<core::AsyncServiceBase> m_deliveryService;
    std::vector<Payment::Product> m_products;
    std::vector<std::string> m_unavailableProductIds;
    std::weak_ptr<PaymentProviderListener> m_listener;
    std::shared_ptr<IdentitySessionBase> m_session;
    InitializationCallback m_initializationCallback;
    RestoreCallback m_restoreCallback;
    RestoreFailureCallback m_restoreFailureCallback;
};

} // namespace payment
} // namespace kcs
