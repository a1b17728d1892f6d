#pragma once

#include <memory>
#include <string>
#include <vector>

#include "payment/PaymentProvider.h"

namespace kcs::payment {

class PaymentTransaction;

// The payment provider of the platform's store: matches the store's products with the catalogue,
// reports each store transaction as a purchase result with its receipt, collects restored
// transaction ids, reports deferred purchases to analytics and raises the purchase-tracking event
// when a purchase is finished. Deferred reports are ignored from construction, and from each
// initialize(), until the catalogue has loaded.
// Main thread only; the store answers on the main run loop.
class StorePaymentProvider : public PaymentProvider {
public:
    static constexpr const char* NAME = "StorePaymentProvider";

    StorePaymentProvider(std::shared_ptr<CatalogService> catalogService,
                         std::weak_ptr<core::AsyncServiceBase> deliveryService,
                         std::shared_ptr<IdentitySessionBase> session);
    ~StorePaymentProvider() override;

    std::string getName() const override { return NAME; }

    // Asks the store about the provider ids of getProducts(); initialisation ends when it answers.
    void initialize();
    // Adds a payment for the store product of catalogue product `productId` and follows it with
    // `transaction` (held weakly). False when the store offers no such product.
    bool purchase(const std::string& productId, const std::shared_ptr<PaymentTransaction>& transaction);
    // Asks the store for the completed transactions again.
    void restore();
    // Finishes the store transaction `transactionId` once its purchase has been delivered; with
    // status 0 (purchased) the purchase is tracked first. Nothing when no transaction matches.
    void finishTransaction(const std::string& transactionId, int status);

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace kcs::payment
