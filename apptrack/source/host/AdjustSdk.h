#pragma once

#include "AppTrackSdkInterface.h"

namespace kcs {

// The install-attribution adaptor over host/vendor's attribution client. Its key is the app
// token; the publisher id is not used. Every load launches the client again. Main thread only.
class AdjustSdk : public AppTrackSdkInterface,
                  public AppTrackSdkEvents,
                  public AppTrackSdkSales,
                  public AppTrackSdkReceiptSales {
public:
    bool isEnabledByDefault() override { return true; }
    void load(const std::string& key, const std::string& publisherId, bool debugMode) override;
    void event(const std::string& eventToken) override;
    // Tracks nothing unless `amount` is a plain decimal number (see parseAmount).
    void sale(const std::string& eventToken, const std::string& amount, const std::string& currency) override;
    void saleWithReceipt(const std::string& eventToken, const std::string& amount, const std::string& currency,
                         const std::vector<uint8_t>& receipt, const std::string& transactionId) override;
};

} // namespace kcs
