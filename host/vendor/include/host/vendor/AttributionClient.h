#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The install-attribution client package. On Linux it is a recording stand-in: it sends nothing
// anywhere and only keeps, in order, what it was asked to do, for tests to read back.
namespace host::vendor {

// The client's configuration: the app token, the environment and a numeric log level.
class AttributionConfig {
public:
    static constexpr const char* ENVIRONMENT_SANDBOX = "sandbox";
    static constexpr const char* ENVIRONMENT_PRODUCTION = "production";
    // The client's numeric levels, from most to least talkative.
    static constexpr int LOG_LEVEL_VERBOSE = 1;
    static constexpr int LOG_LEVEL_WARN = 4;

    AttributionConfig(std::string appToken, std::string environment)
        : m_appToken(std::move(appToken)), m_environment(std::move(environment)) {}

    void setLogLevel(int level) { m_logLevel = level; }

    const std::string& appToken() const { return m_appToken; }
    const std::string& environment() const { return m_environment; }
    int logLevel() const { return m_logLevel; }

private:
    std::string m_appToken;
    std::string m_environment;
    int m_logLevel = 3; // the client's own default (info)
};

// One event to track: its token, optionally revenue in a currency, a store receipt and a
// transaction id.
class AttributionEvent {
public:
    explicit AttributionEvent(std::string eventToken) : m_eventToken(std::move(eventToken)) {}

    void setRevenue(double amount, std::string currency) {
        m_revenue = amount;
        m_currency = std::move(currency);
    }
    void setReceipt(std::vector<uint8_t> receipt, std::string transactionId) {
        m_receipt = std::move(receipt);
        m_transactionId = std::move(transactionId);
    }

    const std::string& eventToken() const { return m_eventToken; }
    const std::optional<double>& revenue() const { return m_revenue; }
    const std::string& currency() const { return m_currency; }
    const std::vector<uint8_t>& receipt() const { return m_receipt; }
    const std::string& transactionId() const { return m_transactionId; }

private:
    std::string m_eventToken;
    std::optional<double> m_revenue;
    std::string m_currency;
    std::vector<uint8_t> m_receipt;
    std::string m_transactionId;
};

// The client's entry points. Thread-safe.
class AttributionClient {
public:
    // One call the client received: a launch with its configuration, or a tracked event.
    struct Call {
        enum class Kind { LAUNCH, TRACK_EVENT } kind;
        std::optional<AttributionConfig> config; // LAUNCH
        std::optional<AttributionEvent> event;   // TRACK_EVENT
    };

    // Starts (or, called again, restarts) the client with `config`.
    static void appDidLaunch(const AttributionConfig& config);
    static void trackEvent(const AttributionEvent& event);

    // Every call since the start or the last reset, oldest first.
    static std::vector<Call> callsForTesting();
    static void resetForTesting();
};

} // namespace host::vendor
