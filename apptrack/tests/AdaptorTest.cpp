/*
 * Tests parseAmount, the attribution adaptor, the purchase fan-out of AppTrackSdk and the
 * measurement adaptor's single start, against the recording vendor clients and fake adaptors of
 * the shared test support. The amount test runs under a decimal-comma locale, which shows the "C"
 * locale is used whatever the process's locale. The purchase test raises the process-wide event
 * through the default event processor and checks which handles receive it. The measurement tests
 * point the main bundle at a temporary folder so that the application name is known, and run the
 * main queue by hand so that queued starts happen.
 */
#include <gmock/gmock.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "AppTrackTestSupport.h"
#include "apptrack/detail/Amount.h"
#include "host/AdjustSdk.h"
#include "host/base/Bundle.h"
#include "host/base/NotificationCenter.h"
#include "host/base/RunLoop.h"

namespace kcs::apptracktest {
namespace {

using host::vendor::AttributionClient;
using host::vendor::MeasurementClient;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets a decimal-comma locale for the test's life.
class CommaLocale {
public:
    // A null second argument only queries the locale; the name is copied because the next
    // setlocale call may overwrite the buffer it points into.
    CommaLocale() : m_old(std::setlocale(LC_ALL, nullptr)) { m_set = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
    ~CommaLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    bool isSet() const { return m_set; }

private:
    std::string m_old;
    bool m_set = false;
};

TEST(AmountTest, ReadsPlainDecimalsInTheCLocaleAndRefusesTheRest) {
    CommaLocale locale;
    ASSERT_TRUE(locale.isSet()) << "no locale with a decimal comma (scripts/install-deps makes one)";
    // "." passes the first-character check, but strtod reads nothing, so the stop pointer is not
    // at the end. "1e999" overflows to infinity and fails isfinite. "4,99" stops at the comma
    // despite the locale.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12", 12.0},       {"4.99", 4.99},        {" 4.99 ", 4.99},     {"\t0.5\n", 0.5},   {"-1", -1.0},
        {"1e2", 100.0},     {".5", 0.5},           {"12abc", std::nullopt}, {"", std::nullopt},
        {"  ", std::nullopt}, {"4.99 EUR", std::nullopt}, {"4,99", std::nullopt}, {"inf", std::nullopt},
        {"-infinity", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt}, {"1e999", std::nullopt},
        {".", std::nullopt}, {"+", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseAmount(text), expected) << "'" << text << "'";
    // Four bytes with a NUL in the middle; the NUL check refuses them.
    EXPECT_EQ(parseAmount(std::string("1\0 2", 4)), std::nullopt);
}

TEST_F(AppTrackTest, AdjustTracksEventsAndOnlyNumericSales) {
    AdjustSdk adjust;
    adjust.event("opened");
    adjust.sale("sold", "12", "EUR");
    // "12abc" and "4.99 USD" fail parseAmount, so only three of the five calls reach the client.
    adjust.sale("sold", "12abc", "EUR");
    adjust.saleWithReceipt("bought", "4.99", "USD", {'r', 'c'}, "tx-1");
    adjust.saleWithReceipt("bought", "4.99 USD", "USD", {'r'}, "tx-2");
    const auto calls = AttributionClient::callsForTesting();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].event->eventToken(), "opened");
    EXPECT_FALSE(calls[0].event->revenue());
    EXPECT_EQ(calls[1].event->revenue(), 12.0);
    EXPECT_EQ(calls[1].event->currency(), "EUR");
    EXPECT_TRUE(calls[1].event->receipt().empty());
    EXPECT_EQ(calls[2].event->eventToken(), "bought");
    EXPECT_EQ(calls[2].event->revenue(), 4.99);
    EXPECT_EQ(bytes(calls[2].event->receipt()), "rc");
    EXPECT_EQ(calls[2].event->transactionId(), "tx-1");
}

TEST_F(AppTrackTest, PurchasesReachRegisteredHandlesThatTakeReceipts) {
    auto raise = [] {
        // The event is only delivered when the default processor is next updated, so each raise
        // both queues and updates.
        lang::event::EventProcessor::getDefault().enqueue(0, -1, purchaseTrackingEvent(), std::string("0.99"),
                                                          std::string("USD"), 1, std::vector<uint8_t>{'r', '1'},
                                                          std::string("tx-9"));
        lang::event::EventProcessor::updateDefault(0.02f);
    };
    auto adjust = std::make_unique<AppTrackSdk>();
    // The listener is held in a process-wide static, so the count is 1 whether or not earlier
    // tests made handles, and a new handle never adds a second listener.
    EXPECT_EQ(purchaseTrackingEvent().getInfo().listenerCount, 1);
    raise(); // no handle registered: nothing happens
    EXPECT_TRUE(AttributionClient::callsForTesting().empty());

    adjust->load("Adjust", "app-token", "", false);
    adjust->setSaleEventToken("sale-token");
    AppTrackSdk sales;
    sales.load("FakeSales", "k", "p", false);
    sales.setSaleEventToken("fake-token");
    AppTrackSdk noReceipts; // registered, but its adaptor takes no receipts
    noReceipts.load("FakeOn", "k", "p", false);
    noReceipts.setSaleEventToken("on-token");
    AppTrackSdk withoutAdaptor;
    // Registered with a token but never loaded, so it has no adaptor and is skipped.
    withoutAdaptor.setSaleEventToken("none-token");
    // The loads may have recorded calls; clearing both records leaves only what the purchase
    // produces.
    fakeCalls().clear();
    AttributionClient::resetForTesting();

    raise();
    auto calls = AttributionClient::callsForTesting();
    // Only the attribution handle and FakeSales report, each under its own token with the same
    // amount, currency, receipt and transaction.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].event->eventToken(), "sale-token");
    EXPECT_EQ(calls[0].event->revenue(), 0.99);
    EXPECT_EQ(calls[0].event->currency(), "USD");
    EXPECT_EQ(bytes(calls[0].event->receipt()), "r1");
    EXPECT_EQ(calls[0].event->transactionId(), "tx-9");
    EXPECT_THAT(fakeCalls(), ElementsAre("FakeSales saleWithReceipt fake-token 0.99 USD r1 tx-9"));

    // A destroyed handle and an empty token both leave the registry.
    adjust.reset();
    sales.setSaleEventToken("");
    fakeCalls().clear();
    AttributionClient::resetForTesting();
    raise();
    EXPECT_TRUE(AttributionClient::callsForTesting().empty());
    EXPECT_THAT(fakeCalls(), IsEmpty());
    // Every handle shares the one listener.
    EXPECT_EQ(purchaseTrackingEvent().getInfo().listenerCount, 1);
}

class ComScoreTest : public AppTrackTest {
protected:
    void SetUp() override {
        AppTrackTest::SetUp();
        // Info.json carries the bundle identifier that the start reads as the application name.
        const std::string folder = env.temp().file("bundle");
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/Info.json") << R"({"CFBundleIdentifier":"com.example.tessel"})";
        m_oldBundle = host::base::Bundle::mainBundle();
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder));
    }
    void TearDown() override {
        host::base::Bundle::setMainBundle(m_oldBundle);
        AppTrackTest::TearDown();
    }
    // One pass of the main run loop runs the start that load queued.
    static void runMainQueue() { host::base::MainRunLoop::shared().runOnce(); }

    std::shared_ptr<host::base::Bundle> m_oldBundle;
};

TEST_F(ComScoreTest, FirstLoadStartsTheClientOnTheMainQueue) {
    AppTrackSdk sdk;
    sdk.load("ComScore", "12345678", "given-secret", true);
    // Nothing yet, because load only queued the start.
    EXPECT_THAT(MeasurementClient::callsForTesting(), IsEmpty());
    runMainQueue();
    EXPECT_THAT(MeasurementClient::callsForTesting(),
                ElementsAre("publisher 12345678 given-secret com.example.tessel 20500", "start", "logLevel 30003",
                            "enteredForeground"));

    // Later loads, with other values, change nothing.
    AppTrackSdk other;
    other.load("ComScore", "87654321", "other", false);
    runMainQueue();
    // Still four: the flag made the second load return before queueing anything.
    EXPECT_EQ(MeasurementClient::callsForTesting().size(), 4u);

    MeasurementClient::resetForTesting();
    auto& center = host::base::NotificationCenter::defaultCenter();
    center.post(host::base::APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION);
    center.post(host::base::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION);
    // post calls the observers at once, so no queue run is needed here.
    EXPECT_THAT(MeasurementClient::callsForTesting(), ElementsAre("leftForeground", "enteredForeground"));
}

TEST_F(ComScoreTest, AnEmptyIdOrSecretSelectsBothDefaults) {
    for (const auto& [id, secret] : {std::pair{"12345678", ""}, std::pair{"", "given-secret"}}) {
        // Each case clears the loaded flag and the recorded calls, so every load starts anew; with
        // debug off, no log level is set.
        ComScoreSdk::resetForTesting();
        MeasurementClient::resetForTesting();
        ComScoreSdk().load(id, secret, false);
        runMainQueue();
        EXPECT_THAT(MeasurementClient::callsForTesting(),
                    ElementsAre("publisher 14792508 7c3e9b2f4a6d0e8b1f5c3a7e9d2b4f60 com.example.tessel 20500",
                                "start", "enteredForeground"))
            << "'" << id << "' '" << secret << "'";
    }
}

} // namespace
} // namespace kcs::apptracktest
