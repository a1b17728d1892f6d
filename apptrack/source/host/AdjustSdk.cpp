/*
 * Turns the adaptor's calls into calls on the vendor attribution client: load launches it with a
 * config built from the app token, and each tracking call builds one event and tracks it. Both
 * sale calls pass the amount through parseAmount first, so an amount that is not a plain decimal
 * tracks nothing at all, not even an event without revenue.
 */
#include "AdjustSdk.h"

#include "apptrack/detail/Amount.h"
#include "host/vendor/AttributionClient.h"

namespace kcs {

using host::vendor::AttributionClient;
using host::vendor::AttributionConfig;
using host::vendor::AttributionEvent;

void AdjustSdk::load(const std::string& key, const std::string& /*publisherId*/, bool debugMode) {
    // Debug mode picks the sandbox environment and verbose logging; otherwise the production
    // environment and warnings only.
    AttributionConfig config(key, debugMode ? AttributionConfig::ENVIRONMENT_SANDBOX
                                            : AttributionConfig::ENVIRONMENT_PRODUCTION);
    config.setLogLevel(debugMode ? AttributionConfig::LOG_LEVEL_VERBOSE : AttributionConfig::LOG_LEVEL_WARN);
    AttributionClient::appDidLaunch(config);
}

void AdjustSdk::event(const std::string& eventToken) { AttributionClient::trackEvent(AttributionEvent(eventToken)); }

void AdjustSdk::sale(const std::string& eventToken, const std::string& amount, const std::string& currency) {
    const auto revenue = parseAmount(amount);
    if (!revenue) return;
    AttributionEvent event(eventToken);
    event.setRevenue(*revenue, currency);
    AttributionClient::trackEvent(event);
}

void AdjustSdk::saleWithReceipt(const std::string& eventToken, const std::string& amount,
                                const std::string& currency, const std::vector<uint8_t>& receipt,
                                const std::string& transactionId) {
    const auto revenue = parseAmount(amount);
    if (!revenue) return;
    AttributionEvent event(eventToken);
    event.setRevenue(*revenue, currency);
    // The receipt bytes and transaction identifier ride on the same event as the revenue, so one
    // purchase is one tracked event.
    event.setReceipt(receipt, transactionId);
    AttributionClient::trackEvent(event);
}

} // namespace kcs
