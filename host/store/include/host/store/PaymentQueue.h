#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/store/Products.h"

// The store's payment queue and the app's receipt. There is no store on Linux: tests move
// transactions between states and end restores; every report is delivered on the main run loop.
// The queue records what it was asked in order, never a transaction identifier or a receipt.
namespace host::store {

enum class TransactionState { PURCHASING, PURCHASED, FAILED, RESTORED, DEFERRED };

// One transaction of the queue. Main thread only.
struct StoreTransaction {
    std::optional<std::string> transactionIdentifier;
    std::optional<std::string> productIdentifier; // the payment's product
    TransactionState state = TransactionState::PURCHASING;
    std::optional<StoreError> error; // FAILED
};

class PaymentQueue;

// Watches the payment queue. Main thread.
class PaymentTransactionObserver {
public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(PaymentQueue& queue,
                                                 const std::vector<std::shared_ptr<StoreTransaction>>& transactions) = 0;
    virtual void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue& queue) { (void)queue; }
    virtual void paymentQueueRestoreCompletedTransactionsFailedWithError(PaymentQueue& queue, const StoreError& error) {
        (void)queue;
        (void)error;
    }
};

// Main thread only.
class PaymentQueue {
public:
    static PaymentQueue& defaultQueue();

    // Observers are held weakly; one that is gone hears nothing.
    void addTransactionObserver(std::weak_ptr<PaymentTransactionObserver> observer);
    // Queues a payment for `productIdentifier`: a new transaction in PURCHASING, reported.
    std::shared_ptr<StoreTransaction> addPayment(const std::string& productIdentifier);
    // Removes a transaction from the queue.
    void finishTransaction(const std::shared_ptr<StoreTransaction>& transaction);
    // Asks the store for the completed transactions again (the test ends the restore).
    void restoreCompletedTransactions();
    // The transactions not yet finished, oldest first.
    const std::vector<std::shared_ptr<StoreTransaction>>& transactions() const { return m_transactions; }

    // Test controls. A transaction added to the queue in `state` and reported.
    std::shared_ptr<StoreTransaction> addTransactionForTesting(std::optional<std::string> transactionIdentifier,
                                                               std::optional<std::string> productIdentifier,
                                                               TransactionState state,
                                                               std::optional<StoreError> error = std::nullopt);
    // Moves `transaction` to `state` (with `error` for FAILED) and reports it.
    void updateTransactionForTesting(const std::shared_ptr<StoreTransaction>& transaction, TransactionState state,
                                     std::optional<StoreError> error = std::nullopt);
    void finishRestoreForTesting();
    void failRestoreForTesting(StoreError error);
    // What the queue was asked, in order: "addTransactionObserver", "addPayment <product>",
    // "finishTransaction", "restoreCompletedTransactions".
    std::vector<std::string> callsForTesting() const { return m_calls; }
    void resetForTesting();

private:
    // Reports to every live observer on the main run loop.
    template <class Call>
    void notify(Call call);

    std::vector<std::weak_ptr<PaymentTransactionObserver>> m_observers;
    std::vector<std::shared_ptr<StoreTransaction>> m_transactions;
    std::vector<std::string> m_calls;
};

// The app's store receipt: a file under the data root ("StoreKit/receipt"), mode 0600.
// The path of the receipt file; empty when there is no data root.
std::string appStoreReceiptPath();
// The receipt's bytes; none when there is no receipt file.
std::optional<std::vector<uint8_t>> readAppStoreReceipt();
// Writes (or with none, removes) the receipt. False when it cannot.
bool setAppStoreReceiptForTesting(const std::optional<std::vector<uint8_t>>& receipt);

} // namespace host::store
