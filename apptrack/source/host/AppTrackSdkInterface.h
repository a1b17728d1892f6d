#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kcs {

// A tracking provider's adaptor: what every adaptor implements. Main thread only.
class AppTrackSdkInterface {
public:
    virtual ~AppTrackSdkInterface() = default;
    // Whether the provider runs when the remote configuration does not say "false".
    virtual bool isEnabledByDefault() = 0;
    // Configures and starts the provider's client.
    virtual void load(const std::string& key, const std::string& publisherId, bool debugMode) = 0;
};

// The optional operations, each its own interface: an adaptor "responds to" one when it derives
// from it.
class AppTrackSdkEvents {
public:
    virtual ~AppTrackSdkEvents() = default;
    // Reports the event named by `eventToken`.
    virtual void event(const std::string& eventToken) = 0;
};

class AppTrackSdkSales {
public:
    virtual ~AppTrackSdkSales() = default;
    // Reports revenue: `amount` as decimal text in `currency`.
    virtual void sale(const std::string& eventToken, const std::string& amount, const std::string& currency) = 0;
};

class AppTrackSdkReceiptSales {
public:
    virtual ~AppTrackSdkReceiptSales() = default;
    // Reports a purchase with its store receipt and transaction identifier.
    virtual void saleWithReceipt(const std::string& eventToken, const std::string& amount, const std::string& currency,
                                 const std::vector<uint8_t>& receipt, const std::string& transactionId) = 0;
};

using AppTrackSdkFactory = std::function<std::unique_ptr<AppTrackSdkInterface>()>;

// A new adaptor of the class `className` ("AdjustSdk", "ComScoreSdk"); null when there is none.
// Main thread only.
std::unique_ptr<AppTrackSdkInterface> createAppTrackSdk(const std::string& className);

// Adds (or, with an empty factory, removes) an adaptor class for tests; it hides a built-in class
// of the same name.
void registerAppTrackSdkForTesting(const std::string& className, AppTrackSdkFactory factory);
// Removes every class registered for tests.
void resetAppTrackSdksForTesting();

} // namespace kcs
