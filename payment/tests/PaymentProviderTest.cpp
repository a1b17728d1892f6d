/*
 * Tests the base provider's reporting. initializationDone updates the catalogue service at once
 * and posts its callback through the event processor. Purchase results go straight to a weakly
 * held listener, and restore results are posted with their own copy of the ids. A missing callback
 * or listener is logged as an error and the result is dropped. TestProvider only adds a name,
 * which serves as the catalogue key and the log tag.
 */
#include "payment/PaymentProvider.h"

#include <gmock/gmock.h>

#include "catalog/CatalogService.h"
#include "core/AsyncServiceBase.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/Fixture.h"

namespace kcs::payment {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records each updateProducts call as "<provider> <product count> <unavailable count>".
class RecordingCatalog : public CatalogService {
public:
    void updateProducts(const std::string& providerName, std::vector<Payment::Product>& products,
                        std::vector<std::string>& unavailableProductIds) override {
        calls.push_back(providerName + " " + std::to_string(products.size()) + " " +
                        std::to_string(unavailableProductIds.size()));
    }
    std::vector<std::string> calls;
};

class TestProvider : public PaymentProvider {
public:
    using PaymentProvider::PaymentProvider;
    std::string getName() const override { return "TestProvider"; }
};

// Records each result as "<status> <product id> <transaction id> <first data value>".
class RecordingListener : public PaymentProviderListener {
public:
    void onPurchaseResult(const PurchaseResult& result) override {
        results.push_back(std::to_string(result.status) + " " + result.product.getProductId() + " " +
                          result.transactionId + " " + (result.data.empty() ? "" : result.data.begin()->second));
    }
    std::vector<std::string> results;
};

class PaymentProviderTest : public testsupport::FrameworkTest {
protected:
    // Posted callbacks run only when the event processor is stepped.
    static void update() { lang::event::EventProcessor::updateDefault(0.02f); }
    std::vector<std::string> errors() { return env.log().messages(lang::log::ERROR, "TestProvider"); }

    std::shared_ptr<RecordingCatalog> catalog = std::make_shared<RecordingCatalog>();
    std::shared_ptr<core::AsyncServiceBase> delivery = std::make_shared<core::AsyncServiceBase>(false);
    Payment::Product product{R"({"productId":"p","productType":"CONSUMABLE"})"};
};

// Two copies of one product and one unavailable id give "TestProvider 2 1". The catalogue hears at
// once, while the callback waits for the next update and receives READY as 0.
TEST_F(PaymentProviderTest, InitialisationTellsTheCatalogueThenPostsTheCallback) {
    TestProvider provider(catalog, delivery, nullptr);
    provider.setProducts({product, product});
    provider.addUnavailableProduct("gone");
    std::vector<int> statuses;
    provider.setInitializationCallback([&](PaymentProvider::PaymentProviderStatus s) { statuses.push_back(s); });
    provider.initializationDone(PaymentProvider::READY);
    EXPECT_THAT(catalog->calls, ElementsAre("TestProvider 2 1"));
    EXPECT_THAT(statuses, IsEmpty());
    update();
    EXPECT_THAT(statuses, ElementsAre(0));
}

// Even with FAILED the catalogue service is updated, here with nothing; each of the three
// callbacks and the listener logs an error instead.
TEST_F(PaymentProviderTest, MissingCallbacksLogAndDropTheResult) {
    TestProvider provider(catalog, delivery, nullptr);
    provider.initializationDone(PaymentProvider::FAILED);
    provider.restoreDone({"a"});
    provider.restoreFailed();
    provider.purchaseDone(product, 0, "t", {});
    EXPECT_THAT(catalog->calls, ElementsAre("TestProvider 0 0"));
    EXPECT_THAT(errors(),
                ElementsAre("callback not set", "callback not set", "callback not set", "purchase listener not set"));
}

// The listener is held weakly: once the test drops it, the next result is logged and dropped.
TEST_F(PaymentProviderTest, PurchasesReachTheListenerAtOnceWhileItLives) {
    TestProvider provider(catalog, delivery, nullptr);
    auto listener = std::make_shared<RecordingListener>();
    provider.setPurchaseListener(listener);
    provider.purchaseDone(product, 4, "t1", {{"receipt-data", "r"}});
    EXPECT_THAT(listener->results, ElementsAre("4 p t1 r"));
    listener.reset();
    provider.purchaseDone(product, 0, "t2", {});
    EXPECT_THAT(errors(), ElementsAre("purchase listener not set"));
}

// Adding "c" after the first restoreDone does not change the first result, so each call's ids are
// copied.
TEST_F(PaymentProviderTest, RestoresDeliverTheirOwnCopies) {
    TestProvider provider(catalog, delivery, nullptr);
    std::vector<std::vector<std::string>> restored;
    int failures = 0;
    provider.setRestoreCallback([&](const std::vector<std::string>& ids) { restored.push_back(ids); });
    provider.setRestoreFailureCallback([&] { ++failures; });
    std::vector<std::string> ids = {"a", "b"};
    provider.restoreDone(ids);
    ids.push_back("c");
    provider.restoreDone(ids);
    provider.restoreFailed();
    update();
    EXPECT_THAT(restored, ElementsAre(ElementsAre("a", "b"), ElementsAre("a", "b", "c")));
    EXPECT_EQ(failures, 1);
}

// With no catalogue service and the delivery service destroyed, nothing is delivered and nothing
// logs an error.
TEST_F(PaymentProviderTest, AGoneDeliveryServiceOrNoCatalogueIsSkipped) {
    TestProvider provider(nullptr, delivery, nullptr);
    int calls = 0;
    provider.setInitializationCallback([&](PaymentProvider::PaymentProviderStatus) { ++calls; });
    provider.setRestoreCallback([&](const std::vector<std::string>&) { ++calls; });
    provider.setRestoreFailureCallback([&] { ++calls; });
    delivery.reset();
    provider.initializationDone(PaymentProvider::READY);
    provider.restoreDone({"a"});
    provider.restoreFailed();
    update();
    EXPECT_EQ(calls, 0);
    EXPECT_THAT(errors(), IsEmpty());
}

} // namespace
} // namespace kcs::payment
