/*
 * Keeps the in-memory transaction queue and the receipt file. Public calls append an entry to a
 * call log and change the transaction list at once. Every observer report is posted to the main
 * run loop by notify and reaches only observers still alive when it runs. Test controls set a
 * transaction's state or end a restore and report it the same way, without touching the call log.
 * The receipt sits at a fixed path under the data root and is read and written as raw bytes.
 */
#include "host/store/PaymentQueue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/base/AppFolders.h"
#include "host/base/Files.h"
#include "host/base/RunLoop.h"

namespace host::store {

PaymentQueue& PaymentQueue::defaultQueue() {
    // Allocated once and never deleted, so the queue is never destroyed at program exit.
    static auto* queue = new PaymentQueue;
    return *queue;
}

template <class Call>
void PaymentQueue::notify(Call call) {
    // The observer list is copied, and each observer locked, when the block runs rather than when
    // notify is called. An observer released after addPayment but before the loop turns hears
    // nothing, and one added meanwhile hears the report.
    host::base::dispatchAsyncMain([this, call] {
        // A copy: an observer may add another while it is told.
        const auto observers = m_observers;
        for (const auto& weak : observers) {
            if (auto observer = weak.lock()) call(*observer);
        }
    });
}

void PaymentQueue::addTransactionObserver(std::weak_ptr<PaymentTransactionObserver> observer) {
    m_calls.push_back("addTransactionObserver");
    m_observers.push_back(std::move(observer));
}

std::shared_ptr<StoreTransaction> PaymentQueue::addPayment(const std::string& productIdentifier) {
    m_calls.push_back("addPayment " + productIdentifier);
    auto transaction = std::make_shared<StoreTransaction>();
    transaction->productIdentifier = productIdentifier;
    m_transactions.push_back(transaction);
    // The report carries the shared transaction, so an observer sees its state at delivery time.
    // Had updateTransactionForTesting run before the loop turned, both reports would show
    // PURCHASED.
    notify([this, transaction](PaymentTransactionObserver& o) { o.paymentQueueUpdatedTransactions(*this, {transaction}); });
    return transaction;
}

void PaymentQueue::finishTransaction(const std::shared_ptr<StoreTransaction>& transaction) {
    m_calls.push_back("finishTransaction");
    // Removes every entry holding this pointer. A transaction not in the queue leaves it unchanged
    // but is still logged, and no observer is told.
    m_transactions.erase(std::remove(m_transactions.begin(), m_transactions.end(), transaction), m_transactions.end());
}

// Only logged; the restore ends when a test calls finishRestoreForTesting or
// failRestoreForTesting.
void PaymentQueue::restoreCompletedTransactions() { m_calls.push_back("restoreCompletedTransactions"); }

std::shared_ptr<StoreTransaction> PaymentQueue::addTransactionForTesting(
    std::optional<std::string> transactionIdentifier, std::optional<std::string> productIdentifier,
    TransactionState state, std::optional<StoreError> error) {
    auto transaction = std::make_shared<StoreTransaction>();
    transaction->transactionIdentifier = std::move(transactionIdentifier);
    transaction->productIdentifier = std::move(productIdentifier);
    m_transactions.push_back(transaction);
    // Goes through the update path, so the new transaction gets its state and is reported exactly
    // like a later change.
    updateTransactionForTesting(transaction, state, std::move(error));
    return transaction;
}

void PaymentQueue::updateTransactionForTesting(const std::shared_ptr<StoreTransaction>& transaction,
                                               TransactionState state, std::optional<StoreError> error) {
    transaction->state = state;
    transaction->error = std::move(error);
    notify([this, transaction](PaymentTransactionObserver& o) { o.paymentQueueUpdatedTransactions(*this, {transaction}); });
}

void PaymentQueue::finishRestoreForTesting() {
    notify([this](PaymentTransactionObserver& o) { o.paymentQueueRestoreCompletedTransactionsFinished(*this); });
}

void PaymentQueue::failRestoreForTesting(StoreError error) {
    notify([this, error](PaymentTransactionObserver& o) {
        o.paymentQueueRestoreCompletedTransactionsFailedWithError(*this, error);
    });
}

void PaymentQueue::resetForTesting() {
    // Reports already posted still run, but they copy the now-empty observer list and reach
    // nobody.
    m_observers.clear();
    m_transactions.clear();
    m_calls.clear();
}

std::string appStoreReceiptPath() {
    const std::string root = host::base::dataRoot();
    return root.empty() ? "" : root + "/StoreKit/receipt";
}

std::optional<std::vector<uint8_t>> readAppStoreReceipt() {
    const std::string path = appStoreReceiptPath();
    if (path.empty()) return std::nullopt;
    std::string bytes;
    if (!host::base::readWholeFile(path, bytes)) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool setAppStoreReceiptForTesting(const std::optional<std::vector<uint8_t>>& receipt) {
    const std::string path = appStoreReceiptPath();
    if (path.empty()) return false;
    // Removing an absent receipt counts as success, so clearing twice returns true both times.
    if (!receipt) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // Creates the parent folder "<root>/StoreKit" with owner-only access before writing.
    if (!host::base::makeFolders(path.substr(0, path.rfind('/')), 0700)) return false;
    return host::base::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(receipt->data()),
                                                                  receipt->size()));
}

} // namespace host::store
