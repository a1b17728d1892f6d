/*
 * Tests the store layer against the shared queue and pending-request list, which SetUp and
 * TearDown clear so that each test starts with them empty and leaves them empty. Reports are
 * posted to the main run loop, so the tests check what was heard only after turning the loop with
 * runMain, and check that nothing arrived before it. The formatting cases compare exact ICU output
 * for three locales.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "host/store/PaymentQueue.h"
#include "host/store/Products.h"
#include "testsupport/HostFixture.h"

namespace host::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StoreTest : public testsupport::HostTest {
protected:
    void SetUp() override {
        PaymentQueue::defaultQueue().resetForTesting();
        ProductsRequest::resetForTesting();
    }
    void TearDown() override {
        PaymentQueue::defaultQueue().resetForTesting();
        ProductsRequest::resetForTesting();
    }
    // The tests expect one turn to deliver every report posted before it, as with the three
    // reports in the queue test.
    static void runMain() { host::base::MainRunLoop::shared().runOnce(); }
};

class RecordingObserver : public PaymentTransactionObserver {
public:
    void paymentQueueUpdatedTransactions(PaymentQueue&,
                                         const std::vector<std::shared_ptr<StoreTransaction>>& transactions) override {
        // Records the product and the state's enum number: PURCHASING is 0 and PURCHASED is 1, as
        // in "p1 0".
        for (const auto& t : transactions) seen.push_back(t->productIdentifier.value_or("?") + " " +
                                                          std::to_string(static_cast<int>(t->state)));
    }
    void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue&) override { seen.push_back("restored"); }
    void paymentQueueRestoreCompletedTransactionsFailedWithError(PaymentQueue&, const StoreError& e) override {
        seen.push_back("restore failed " + std::to_string(e.code));
    }
    std::vector<std::string> seen;
};

TEST_F(StoreTest, FormatsPricesInTheLocaleAsIcuWritesThem) {
    struct Case {
        const char* locale;
        const char* price;
        const char* text;
        const char* currency;
    };
    const Case cases[] = {
        {"en_US", "0.99", "$0.99", "USD"},
        {"de_DE", "0.99", "0,99\u00a0\u20ac", "EUR"},
        {"ja_JP", "120", "\uffe5120", "JPY"},
        {"en_US", "1234.5", "$1,234.50", "USD"},
    };
    CurrencyFormatter formatter;
    for (const Case& c : cases) {
        formatter.setLocale(c.locale);
        EXPECT_EQ(formatter.stringFromNumber(c.price), c.text) << c.locale;
        EXPECT_EQ(formatter.currencyCode(), c.currency) << c.locale;
    }
    // Invalid input yields empty rather than a partial amount; the locale is still en_US from the
    // last case.
    EXPECT_EQ(formatter.stringFromNumber("not a number"), "");
}

TEST_F(StoreTest, QueueReportsOnTheMainRunLoopToLiveObservers) {
    auto& queue = PaymentQueue::defaultQueue();
    auto observer = std::make_shared<RecordingObserver>();
    auto gone = std::make_shared<RecordingObserver>();
    queue.addTransactionObserver(observer);
    queue.addTransactionObserver(gone);
    auto transaction = queue.addPayment("p1");
    gone.reset();
    // Nothing has arrived yet, because addPayment only posted its report. By the time that report
    // runs, the released observer can no longer be locked.
    EXPECT_THAT(observer->seen, IsEmpty());
    runMain();
    queue.updateTransactionForTesting(transaction, TransactionState::PURCHASED);
    queue.finishRestoreForTesting();
    queue.failRestoreForTesting({3, "x"});
    runMain();
    // The live observer heard all four reports in posting order. The first shows PURCHASING
    // because the loop turned before the update.
    EXPECT_THAT(observer->seen, ElementsAre("p1 0", "p1 1", "restored", "restore failed 3"));
    queue.finishTransaction(transaction);
    EXPECT_THAT(queue.transactions(), IsEmpty());
    // Test controls and restore outcomes leave no trace in the call log; only the public calls
    // appear.
    EXPECT_THAT(queue.callsForTesting(),
                ElementsAre("addTransactionObserver", "addTransactionObserver", "addPayment p1", "finishTransaction"));
}

TEST_F(StoreTest, TheReceiptIsAPrivateFileUnderTheDataRoot) {
    // Expects no receipt file before one is set.
    EXPECT_FALSE(readAppStoreReceipt());
    ASSERT_TRUE(setAppStoreReceiptForTesting(std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(readAppStoreReceipt(), (std::vector<uint8_t>{1, 2, 3}));
    struct stat info {};
    ASSERT_EQ(::stat(appStoreReceiptPath().c_str(), &info), 0);
    // Only the permission bits are compared against the owner-only mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // rfind from position 0 matches only at the start, so this checks that the path begins with
    // the fixture's data root.
    EXPECT_EQ(appStoreReceiptPath().rfind(env.dataRoot(), 0), 0u);
    ASSERT_TRUE(setAppStoreReceiptForTesting(std::nullopt));
    EXPECT_FALSE(readAppStoreReceipt());
}

TEST_F(StoreTest, ProductRequestsWaitForTheTestsAnswer) {
    struct Delegate : ProductsRequestDelegate {
        void productsRequestDidReceiveResponse(ProductsRequest&, const ProductsResponse& r) override {
            seen.push_back("response " + std::to_string(r.products.size()));
        }
        void requestDidFailWithError(ProductsRequest&, const StoreError& e) override { seen.push_back(e.description); }
        std::vector<std::string> seen;
    };
    auto delegate = std::make_shared<Delegate>();
    auto request = ProductsRequest::create({"a", "b"});
    request->setDelegate(delegate);
    request->start();
    ASSERT_EQ(ProductsRequest::pendingRequestsForTesting().size(), 1u);
    // One default product and no invalid identifiers, so the delegate records "response 1".
    request->respondForTesting({{StoreProduct{}}, {}});
    // The request leaves the pending list at once, before its answer is delivered.
    EXPECT_THAT(ProductsRequest::pendingRequestsForTesting(), IsEmpty());
    runMain();
    auto failing = ProductsRequest::create({"c"});
    // The same delegate serves both requests, so its log shows the two answers in order.
    failing->setDelegate(delegate);
    failing->start();
    failing->failForTesting({0, "offline"});
    runMain();
    EXPECT_THAT(delegate->seen, ElementsAre("response 1", "offline"));
}

} // namespace
} // namespace host::store
