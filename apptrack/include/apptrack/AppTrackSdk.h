#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lang/event/Event.h"

namespace kcs {

// Raised by the store glue when a purchased transaction is finished: amount text, currency code,
// transaction state, receipt bytes, transaction identifier. One process-wide event without a
// name; every handle of the purchase registry reports it (see AppTrackSdk::setSaleEventToken).
using PurchaseTrackingEvent =
    lang::event::Event<void(std::string amount, std::string currency, int state, std::vector<uint8_t> receipt,
                            std::string transactionId)>;
const PurchaseTrackingEvent& purchaseTrackingEvent();

// A handle on one tracking provider's adaptor, found by the provider's name followed by "Sdk" and
// created when first needed. The first handle of the process starts listening to the
// purchase-tracking event. Main thread only.
class AppTrackSdk {
public:
    AppTrackSdk();
    // Leaves the purchase registry.
    ~AppTrackSdk();
    AppTrackSdk(const AppTrackSdk&) = delete;
    AppTrackSdk& operator=(const AppTrackSdk&) = delete;

    // The adaptor's answer; false when `name` has no adaptor.
    bool isEnabledByDefault(const std::string& name);
    // Configures and starts the provider's client; every call starts it again. Nothing when `name`
    // has no adaptor.
    void load(const std::string& name, const std::string& key, const std::string& publisherId, bool debug);
    // Purchases are reported to this handle's adaptor under `token`; an empty token stops that.
    void setSaleEventToken(const std::string& token);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace kcs
