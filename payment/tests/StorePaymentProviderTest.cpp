/*
 * Drives StorePaymentProvider against the host store's test doubles. These are a products request
 * answered by load(), a payment queue whose transactions are added and updated by hand, a settable
 * local receipt, and an attribution client that records its calls. Each test starts from the same
 * four-product catalogue, read back through a recording listener, the initialisation and restore
 * records, analytics, the log and the queue's call record. The last test also runs a loopback
 * cloud server, so remote log uploads can be searched for transaction ids and receipts.
 */
#include "payment/StorePaymentProvider.h"

#include <gmock/gmock.h>

#include "FakeSession.h"
#include "apptrack/AppTrackSdk.h"
#include "catalog/CatalogService.h"
#include "cloud/CloudServer.h"
#include "core/AsyncServiceBase.h"
#include "core/IdentitySession.h"
#include "core/ServerLogger.h"
#include "host/base/RunLoop.h"
#include "host/store/PaymentQueue.h"
#include "host/store/Products.h"
#include "host/vendor/AttributionClient.h"
#include "lang/Analytics.h"
#include "lang/event/EventProcessor.h"
#include "payment/PaymentTransaction.h"
#include "testsupport/Fixture.h"
#include "util/Sha1.h"

namespace kcs::payment {
namespace {

using host::store::PaymentQueue;
using host::store::ProductsRequest;
using host::store::StoreError;
using host::store::StoreProduct;
using host::store::TransactionState;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The 21 bytes handed to the fake store as the receipt; its marker is what the last test searches
// for.
constexpr const char* RECEIPT = "SENTINEL-RECEIPT-7f3a";
// The receipt-data value the provider is expected to report for RECEIPT.
constexpr const char* RECEIPT_BASE64 = "U0VOVElORUwtUkVDRUlQVC03ZjNh";

// Lines read "<status> <product id> <transaction id>", followed by each data entry as key=value in
// the map's key order, so product_id comes before receipt-data.
class RecordingListener : public PaymentProviderListener {
public:
    void onPurchaseResult(const PurchaseResult& r) override {
        std::string line = std::to_string(r.status) + " " + r.product.getProductId() + " " + r.transactionId;
        for (const auto& [key, value] : r.data) line += " " + key + "=" + value;
        results.push_back(line);
    }
    std::vector<std::string> results;
};

// Registered only for its own lifetime, so it records just the events raised while it exists.
class RecordingAnalytics : public lang::analytics::Listener {
public:
    RecordingAnalytics() { lang::analytics::addListener(this); }
    ~RecordingAnalytics() override { lang::analytics::removeListener(this); }
    void onEvent(const lang::analytics::Record& record) override {
        std::string line = record.name;
        for (const auto& [key, value] : record.parameters) line += " " + key + "=" + value;
        events.push_back(line);
    }
    std::vector<std::string> events;
};

// A session of the loopback cloud's app "app1" with a fixed token; scripted answers need no sign-in.
class ScriptedSession : public coretest::FakeSession {
public:
    explicit ScriptedSession(const std::string& baseUrl) : FakeSession(baseUrl) {
        setParameter(IdentitySessionParameters::APPLICATION_ID, "app1");
    }
};

class StorePaymentProviderTest : public testsupport::FrameworkTest {
protected:
    // The store doubles are shared state, so they are reset before and after every test.
    void SetUp() override {
        PaymentQueue::defaultQueue().resetForTesting();
        ProductsRequest::resetForTesting();
        host::vendor::AttributionClient::resetForTesting();
        // Store ids differ from catalogue ids so the tests show which id each path uses; only
        // coins and pass have a referencePrice, and the default answer leaves out store.missing.
        provider.setProducts({product(R"("productId":"coins","storeProductId":"store.coins","referencePrice":0.99)"),
                              product(R"("productId":"pass","storeProductId":"store.pass","referencePrice":4.99)"),
                              product(R"("productId":"yen","storeProductId":"store.yen")"),
                              product(R"("productId":"missing","storeProductId":"store.missing")")});
        provider.setPurchaseListener(listener);
        provider.setInitializationCallback([this](PaymentProvider::PaymentProviderStatus s) { statuses.push_back(s); });
        provider.setRestoreCallback([this](const std::vector<std::string>& ids) {
            std::string line = "restored";
            for (const auto& id : ids) line += " " + id;
            restores.push_back(line);
        });
        provider.setRestoreFailureCallback([this] { restores.push_back("restore failed"); });
    }
    void TearDown() override {
        PaymentQueue::defaultQueue().resetForTesting();
        ProductsRequest::resetForTesting();
        host::vendor::AttributionClient::resetForTesting();
    }

    // Completes a product JSON object from its members, always as a consumable.
    static Payment::Product product(const std::string& members) {
        return Payment::Product("{" + members + R"(,"productType":"CONSUMABLE"})");
    }
    // Title and description are built from the id, such as "Title store.coins".
    static StoreProduct storeProduct(const char* id, const char* price, const char* locale) {
        return StoreProduct{id, price, locale, std::string("Title ") + id, std::string("About ") + id};
    }
    // Runs the main run loop and the event processor until both are idle.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            while (host::base::MainRunLoop::shared().runOnce()) {
            }
            lang::event::EventProcessor::updateDefault(0.02f);
        }
    }
    // Starts initialisation and answers the store's request with `response`.
    void load(host::store::ProductsResponse response) {
        // The assertion stops the test if initialize() started no request or left an older one
        // open.
        provider.initialize();
        const auto pending = ProductsRequest::pendingRequestsForTesting();
        ASSERT_EQ(pending.size(), 1u);
        pending[0]->respondForTesting(std::move(response));
        settle();
    }
    // The store returns three of the four catalogue products, each priced in a different locale,
    // and rejects no ids.
    void loadDefault() {
        load({{storeProduct("store.coins", "0.99", "en_US"), storeProduct("store.pass", "4.99", "de_DE"),
               storeProduct("store.yen", "120", "ja_JP")},
              {}});
    }
    std::vector<std::string> warnings(const char* tag) { return env.log().messages(lang::log::WARNING, tag); }

    std::shared_ptr<core::AsyncServiceBase> delivery = std::make_shared<core::AsyncServiceBase>(false);
    // Built with no catalogue service and no session; the delivery service is kept alive by the
    // fixture for the provider's whole life.
    StorePaymentProvider provider{nullptr, delivery, nullptr};
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::vector<int> statuses;
    std::vector<std::string> restores;
};

// Prices are formatted in each store product's own locale and currency, the catalogue keeps the
// store's order, "missing" is reported unavailable by its store id, and the queue observer is
// added once.
TEST_F(StorePaymentProviderTest, TheCatalogueTakesTheStoresFactsInTheProductsLocale) {
    loadDefault();
    EXPECT_THAT(statuses, ElementsAre(0));
    const auto& products = provider.getProducts();
    // Three, not four: the product the store left out is dropped from the catalogue.
    ASSERT_EQ(products.size(), 3u);
    const std::vector<std::vector<std::string>> expected = {
        {"coins", "$0.99", "0.99", "USD", "Title store.coins", "About store.coins"},
        {"pass", "4,99\u00a0\u20ac", "4.99", "EUR", "Title store.pass", "About store.pass"},
        {"yen", "\uffe5120", "120", "JPY", "Title store.yen", "About store.yen"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& p = products[i];
        EXPECT_EQ((std::vector<std::string>{p.getProductId(), p.getLocalizedPrice(), p.getUnformattedPrice(),
                                            p.getCurrencyCode(), p.getTitle(), p.getDescription()}),
                  expected[i]);
        EXPECT_EQ(p.getCountryCode(), "");
    }
    EXPECT_THAT(provider.getUnavailableProducts(), ElementsAre("store.missing"));
    EXPECT_THAT(PaymentQueue::defaultQueue().callsForTesting(), ElementsAre("addTransactionObserver"));
}

// coins returned twice makes two catalogue entries, the second with the later price, while pass,
// never returned, is still reported unavailable.
TEST_F(StorePaymentProviderTest, DuplicateStoreProductsDoNotHideAMissingOne) {
    provider.setProducts({product(R"("productId":"coins","storeProductId":"store.coins")"),
                          product(R"("productId":"pass","storeProductId":"store.pass")")});
    load({{storeProduct("store.coins", "0.99", "en_US"), storeProduct("store.coins", "1.99", "en_US")},
          {"bad.id", "other.id"}});
    ASSERT_EQ(provider.getProducts().size(), 2u);
    EXPECT_EQ(provider.getProducts()[1].getLocalizedPrice(), "$1.99");
    EXPECT_THAT(provider.getUnavailableProducts(), ElementsAre("store.pass"));
    EXPECT_THAT(warnings("StoreKitDelegate"), ElementsAre("Product identifiers rejected by Apple : bad.id, other.id"));
}

// Both failure kinds report FAILED (2) and leave the four catalogue products without store prices;
// no observer is installed.
TEST_F(StorePaymentProviderTest, AnUnavailableStoreOrACorruptProductFailsInitialisation) {
    provider.initialize();
    // Fails the only open request, so the second load below finds just its own.
    ProductsRequest::pendingRequestsForTesting()[0]->failForTesting({0, "offline"});
    settle();
    EXPECT_THAT(warnings("StoreKitDelegate"), ElementsAre("In-App Store unavailable : offline"));
    EXPECT_THAT(warnings("StorePaymentProvider"), ElementsAre("No products received from StoreKit"));

    StoreProduct corrupt = storeProduct("store.pass", "4.99", "de_DE");
    corrupt.localizedTitle.reset();
    load({{storeProduct("store.coins", "0.99", "en_US"), corrupt}, {}});
    EXPECT_THAT(warnings("StorePaymentProvider"),
                ElementsAre("No products received from StoreKit", "Received a corrupt product from StoreKit"));
    EXPECT_THAT(statuses, ElementsAre(2, 2));
    EXPECT_EQ(provider.getProducts().size(), 4u);
    EXPECT_EQ(provider.getProducts()[0].getLocalizedPrice(), "");
    EXPECT_THAT(PaymentQueue::defaultQueue().callsForTesting(), IsEmpty());
}

// Runs each store state through the observer with a receipt present. Statuses come out as 0
// purchased, 1 failed, 2 cancelled, 3 deferred and 4 restored, and only error code 2 means
// cancelled.
TEST_F(StorePaymentProviderTest, EachStoreTransactionBecomesOnePurchaseResult) {
    ASSERT_TRUE(host::store::setAppStoreReceiptForTesting(std::vector<uint8_t>(RECEIPT, RECEIPT + 21)));
    loadDefault();
    RecordingAnalytics analytics;
    struct Case {
        const char* id;
        std::optional<std::string> product;
        TransactionState state;
        int errorCode;
        const char* result; // "" for none
    };
    const std::string receipt = std::string(" product_id=store.coins receipt-data=") + RECEIPT_BASE64;
    const Case cases[] = {
        {"t-purchased", "store.coins", TransactionState::PURCHASED, 0, "0 coins t-purchased"},
        {"t-cancelled", "store.coins", TransactionState::FAILED, 2, "2 coins t-cancelled"},
        {"t-failed", "store.coins", TransactionState::FAILED, 0, "1 coins t-failed"},
        {"t-other", "store.coins", TransactionState::FAILED, 42, "1 coins t-other"},
        {"t-restored", "store.coins", TransactionState::RESTORED, 0, "4 coins t-restored"},
        {"t-deferred", "store.coins", TransactionState::DEFERRED, 0, "3 coins t-deferred"},
        {"t-purchasing", "store.coins", TransactionState::PURCHASING, 0, ""},
        {"t-outside", "store.unknown", TransactionState::PURCHASED, 0, ""},
        {"t-noproduct", std::nullopt, TransactionState::PURCHASED, 0, ""},
    };
    for (const Case& c : cases) {
        listener->results.clear();
        PaymentQueue::defaultQueue().addTransactionForTesting(c.id, c.product, c.state, StoreError{c.errorCode, "e"});
        settle();
        std::string expected = c.result;
        // Completed purchases and restores also carry product_id and the base64 receipt.
        if (c.state == TransactionState::PURCHASED || c.state == TransactionState::RESTORED) expected += receipt;
        // A PURCHASING report, a product outside the catalogue and a missing product id all give
        // no result.
        if (expected.empty() || c.product != "store.coins") {
            EXPECT_THAT(listener->results, IsEmpty()) << c.id;
        } else {
            EXPECT_THAT(listener->results, ElementsAre(expected)) << c.id;
        }
    }
    // Only the deferred report raises the approval event.
    EXPECT_THAT(analytics.events, ElementsAre("ts_purchase_approval_sent product_id=store.coins"));
    // Failure warnings carry the first 8 hex digits of each id's SHA-1, never the id itself; code
    // 0 reads ErrorUnknown and 42 reads ErrorOther.
    EXPECT_THAT(warnings("StoreKitObserver"),
                ElementsAre("failed transaction '" + util::sha1Hex(std::string("t-cancelled")).substr(0, 8) +
                                "' with error code: 'ErrorPaymentCancelled'",
                            "failed transaction '" + util::sha1Hex(std::string("t-failed")).substr(0, 8) +
                                "' with error code: 'ErrorUnknown'",
                            "failed transaction '" + util::sha1Hex(std::string("t-other")).substr(0, 8) +
                                "' with error code: 'ErrorOther'"));
    // Only the transaction without a product id counts as corrupt.
    EXPECT_THAT(warnings("StorePaymentProvider"), ElementsAre("Received a corrupt product from StoreKit"));
    // The restore lists t-restored, collected when its RESTORED report came in.
    PaymentQueue::defaultQueue().finishRestoreForTesting();
    settle();
    EXPECT_THAT(restores, ElementsAre("restored t-restored"));
}

// With no id the log shows '' and the result has an empty id. A failure carries no data, so the
// line is "1 coins " with its trailing space; code 5 reads ErrorStoreProductNotAvailable.
TEST_F(StorePaymentProviderTest, AFailureWithoutAnIdLogsAnEmptyId) {
    loadDefault();
    PaymentQueue::defaultQueue().addTransactionForTesting(std::nullopt, "store.coins", TransactionState::FAILED,
                                                          StoreError{5, "gone"});
    settle();
    EXPECT_THAT(warnings("StoreKitObserver"),
                ElementsAre("failed transaction '' with error code: 'ErrorStoreProductNotAvailable'"));
    EXPECT_THAT(listener->results, ElementsAre("1 coins "));
}

TEST_F(StorePaymentProviderTest, DeferredReportsNameTheCurrentTransactionOrAreIgnoredWhileLoading) {
    loadDefault();
    auto transaction = PaymentTransaction::create(nullptr);
    // missing was not returned by the store, so nothing is queued.
    EXPECT_FALSE(provider.purchase("missing", transaction));
    ASSERT_TRUE(provider.purchase("coins", transaction));
    settle(); // the store reports the payment as purchasing: nothing to say
    auto& queue = PaymentQueue::defaultQueue();
    EXPECT_THAT(queue.callsForTesting(), ElementsAre("addTransactionObserver", "addPayment store.coins"));
    // The queued payment is the newest transaction; giving it an id and moving it to DEFERRED
    // plays the store's answer.
    auto storeTransaction = queue.transactions().back();
    storeTransaction->transactionIdentifier = "d-1";
    queue.updateTransactionForTesting(storeTransaction, TransactionState::DEFERRED);
    settle();
    EXPECT_EQ(transaction->getTransactionId(), "d-1");
    EXPECT_THAT(listener->results, ElementsAre("3 coins d-1"));
    // The current transaction is forgotten at its first report.
    queue.addTransactionForTesting("d-2", "store.coins", TransactionState::DEFERRED);
    settle();
    // d-2 is still reported to the listener, but the app transaction keeps d-1.
    EXPECT_EQ(transaction->getTransactionId(), "d-1");

    // A transaction that is gone is not touched.
    auto gone = PaymentTransaction::create(nullptr);
    ASSERT_TRUE(provider.purchase("coins", gone));
    settle();
    gone.reset();
    queue.addTransactionForTesting("d-3", "store.coins", TransactionState::DEFERRED);
    settle();
    // The three results are d-1, d-2 and d-3: the expired app transaction is skipped, but the
    // report still goes out.
    EXPECT_EQ(listener->results.size(), 3u);

    // While the catalogue loads again, deferred reports are ignored.
    provider.initialize();
    queue.addTransactionForTesting("d-4", "store.coins", TransactionState::DEFERRED);
    settle();
    EXPECT_EQ(listener->results.size(), 3u);
}

// The failure reaches only the failure callback; the queue saw just the observer registration and
// the restore request.
TEST_F(StorePaymentProviderTest, RestoreFailureIsReported) {
    loadDefault();
    provider.restore();
    PaymentQueue::defaultQueue().failRestoreForTesting({0, "no"});
    settle();
    EXPECT_THAT(restores, ElementsAre("restore failed"));
    EXPECT_THAT(PaymentQueue::defaultQueue().callsForTesting(),
                ElementsAre("addTransactionObserver", "restoreCompletedTransactions"));
}

// Without a receipt the result still carries an empty receipt-data. Finishing logs a second
// warning and raises no tracking event, yet the transaction is still finished and leaves the
// queue.
TEST_F(StorePaymentProviderTest, WithoutAReceiptThePurchaseIsReportedButNotTracked) {
    ASSERT_TRUE(host::store::setAppStoreReceiptForTesting(std::nullopt));
    loadDefault();
    PaymentQueue::defaultQueue().addTransactionForTesting("t-1", "store.coins", TransactionState::PURCHASED);
    settle();
    EXPECT_THAT(listener->results, ElementsAre("0 coins t-1 product_id=store.coins receipt-data="));
    int tracked = 0;
    auto link = lang::event::EventProcessor::getDefault().doListen(
        purchaseTrackingEvent(), [&](const std::string&, const std::string&, int, const std::vector<uint8_t>&,
                                     const std::string&) { ++tracked; },
        true, nullptr);
    // Status 0 is PURCHASED, the only status that tracks.
    provider.finishTransaction("t-1", 0);
    settle();
    EXPECT_EQ(tracked, 0);
    EXPECT_THAT(warnings("StorePaymentProvider"),
                ElementsAre("getBase64Receipt(): No local receipt", "trackPurchase(): No local receipt"));
    EXPECT_THAT(PaymentQueue::defaultQueue().transactions(), IsEmpty());
}

// Only status PURCHASED tracks: the pass finished with status 1 raises nothing, and an unknown id
// is ignored. The coins purchase is tracked at its 0.99 reference price in USD, and the event
// reaches the attribution client as one sale event.
TEST_F(StorePaymentProviderTest, FinishingAPurchaseTracksItAtItsReferencePriceInDollars) {
    // The remote logger uploads every log line of this test to the loopback cloud.
    cloud::CloudServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    // The upload path for this app and device; every upload there is answered with an empty JSON
    // object.
    const std::string logsPath = "/session/1/apps/app1/test_devices/" + core::getDeviceTag() + "/logs";
    cloud::ScriptedAnswer accepted;
    accepted.times = cloud::ScriptedAnswer::ALWAYS;
    accepted.headers = {{"Content-Type", "application/json"}};
    accepted.body = "{}";
    server.script(logsPath, {accepted});
    auto session = std::make_shared<ScriptedSession>(server.baseUrl());
    auto remoteLogger = std::make_unique<ServerLogger>();
    remoteLogger->setSession(session, "DEBUG");
    ASSERT_TRUE(host::store::setAppStoreReceiptForTesting(std::vector<uint8_t>(RECEIPT, RECEIPT + 21)));
    loadDefault(); // the store sells the pass in euros; tracking still says dollars
    std::vector<std::string> raised;
    auto link = lang::event::EventProcessor::getDefault().doListen(
        purchaseTrackingEvent(),
        [&](const std::string& amount, const std::string& currency, int state, const std::vector<uint8_t>& receipt,
            const std::string& id) {
            raised.push_back(amount + " " + currency + " " + std::to_string(state) + " " +
                             std::string(receipt.begin(), receipt.end()) + " " + id);
        },
        true, nullptr);
    // The SDK carries the sale token into the attribution event; the client's record is cleared
    // after loading, so only calls from here on count.
    AppTrackSdk adjust;
    adjust.load("Adjust", "app-token", "", false);
    adjust.setSaleEventToken("sale-token");
    host::vendor::AttributionClient::resetForTesting();

    auto& queue = PaymentQueue::defaultQueue();
    queue.addTransactionForTesting("SENTINEL-TX-1", "store.pass", TransactionState::PURCHASED);
    queue.addTransactionForTesting("SENTINEL-TX-0", "store.coins", TransactionState::PURCHASED);
    settle();
    provider.finishTransaction("SENTINEL-TX-1", 1);
    settle();
    EXPECT_THAT(raised, IsEmpty());
    provider.finishTransaction("SENTINEL-TX-0", 0);
    provider.finishTransaction("no-such-id", 0);
    settle();
    // The amount printed with %f, state 1 for PURCHASED, the raw receipt bytes and the id.
    EXPECT_THAT(raised, ElementsAre(std::string("0.990000 USD 1 ") + RECEIPT + " SENTINEL-TX-0"));
    const auto calls = host::vendor::AttributionClient::callsForTesting();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].event->eventToken(), "sale-token");
    EXPECT_EQ(calls[0].event->revenue(), 0.99);
    EXPECT_EQ(calls[0].event->currency(), "USD");
    EXPECT_EQ(std::string(calls[0].event->receipt().begin(), calls[0].event->receipt().end()), RECEIPT);
    EXPECT_EQ(calls[0].event->transactionId(), "SENTINEL-TX-0");
    EXPECT_THAT(queue.transactions(), IsEmpty());

    // Neither the receipt nor a transaction id reaches a log line or the store's record.
    queue.addTransactionForTesting("SENTINEL-TX-2", "store.coins", TransactionState::FAILED, StoreError{0, "e"});
    settle();
    remoteLogger->flush(false);
    ASSERT_TRUE(server.waitForRequests(logsPath, 1));
    remoteLogger.reset();
    EXPECT_THAT(server.requests(logsPath).back().body, HasSubstr("failed transaction '"));
    // Gathers the local log lines, every upload body and the queue's call record.
    std::vector<std::string> records = env.log().lines();
    for (const auto& upload : server.requests(logsPath)) records.push_back(upload.body);
    const auto storeCalls = queue.callsForTesting();
    records.insert(records.end(), storeCalls.begin(), storeCalls.end());
    ASSERT_FALSE(records.empty());
    // No record may contain the marker used in the ids and raw receipt, nor the base64 receipt.
    for (const auto& record : records) {
        EXPECT_THAT(record, ::testing::Not(HasSubstr("SENTINEL"))) << record;
        EXPECT_THAT(record, ::testing::Not(HasSubstr(RECEIPT_BASE64))) << record;
    }
}

} // namespace
} // namespace kcs::payment
