/*
 * Connects the payment layer to the host store. The catalogue's store product ids go out in one
 * products request, and the answer replaces the catalogue with priced store entries. After that,
 * an installed queue observer turns store transaction updates into purchase results for the
 * provider. StorePaymentProvider forwards its calls to a shared Impl, which is both the request
 * delegate and the queue observer; Impl keeps a weak pointer to itself for registering, and a weak
 * pointer to the app transaction awaiting a deferred answer. initialize() must succeed before
 * purchase() finds any product and before restore() or queue updates reach the provider, because
 * the observer is installed only on the first successful load.
 */
#include "payment/StorePaymentProvider.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "apptrack/AppTrackSdk.h"
#include "host/store/PaymentQueue.h"
#include "host/store/Products.h"
#include "lang/Analytics.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "payment/PaymentTransaction.h"
#include "util/Sha1.h"

namespace kcs::payment {
namespace {

using host::store::PaymentQueue;
using host::store::StoreError;
using host::store::StoreProduct;
using host::store::StoreTransaction;
using host::store::TransactionState;

// Log tag for the products-request callbacks; warnings from Impl's own steps use the provider's
// name instead.
constexpr const char* DELEGATE_TAG = "StoreKitDelegate";
constexpr const char* OBSERVER_TAG = "StoreKitObserver";
// Logged both for a store product missing a required field and for a transaction with no product
// id.
constexpr const char* CORRUPT_PRODUCT = "Received a corrupt product from StoreKit";
// Purchases are tracked at their reference price in this currency, whatever the store's.
constexpr const char* TRACKING_CURRENCY = "USD";
// The store error code for a user cancelling; failedTransaction reports it as CANCELLED instead of
// PURCHASE_FAILED.
constexpr int PAYMENT_CANCELLED = 2;

// Maps a store error code to its name by position in the table: 2 gives "ErrorPaymentCancelled",
// and any code outside 0 to 7, such as 42 or -1, gives "ErrorOther".
const char* errorName(int code) {
    static const char* const names[] = {"ErrorUnknown",
                                        "ErrorClientInvalid",
                                        "ErrorPaymentCancelled",
                                        "ErrorPaymentInvalid",
                                        "ErrorPaymentNotAllowed",
                                        "ErrorStoreProductNotAvailable",
                                        "ErrorCloudServicePermissionDenied",
                                        "ErrorCloudServiceNetworkConnectionFailed"};
    return code >= 0 && code < 8 ? names[code] : "ErrorOther";
}

// A transaction id as it may appear in a log line: the first 8 hex digits of its SHA-1, so the
// remote logger never uploads the id itself ("" when there is none).
std::string logId(const std::optional<std::string>& transactionId) {
    return transactionId ? util::sha1Hex(*transactionId).substr(0, 8) : "";
}

// Encodes bytes as padded base64 without line breaks. The buffer holds 4 characters for each
// started group of 3 bytes, plus the NUL that EVP_EncodeBlock writes after them. The returned
// length leaves out that NUL, so the resize drops it. For 21 bytes that is 4 * 7 + 1 = 29
// allocated and 28 kept; empty input keeps 0.
std::string base64(const std::vector<uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

} // namespace

// The glue on host/store. The delegate and observer objects point back at it; it owns them, and
// the store holds them only weakly, so nothing reaches a destroyed provider.
class StorePaymentProvider::Impl : public host::store::ProductsRequestDelegate,
                                   public host::store::PaymentTransactionObserver {
public:
    explicit Impl(StorePaymentProvider& provider) : m_provider(provider) {}

    // ProductsRequestDelegate.
    void productsRequestDidReceiveResponse(host::store::ProductsRequest&,
                                           const host::store::ProductsResponse& response) override {
        // The catalogue is handled, and initializationDone called, before the rejected ids are
        // logged, so that warning follows the status report.
        storeCatalogLoaded(&response.products);
        if (!response.invalidProductIdentifiers.empty()) {
            std::string list;
            // Joins the rejected ids with ", ": {"bad.id", "other.id"} gives "bad.id, other.id".
            for (const auto& id : response.invalidProductIdentifiers) list += (list.empty() ? "" : ", ") + id;
            LANG_LOG(DELEGATE_TAG, lang::log::WARNING, "Product identifiers rejected by Apple : %s", list.c_str());
        }
    }
    // A failed request counts as no answer: storeCatalogLoaded(nullptr) reports FAILED and leaves
    // the catalogue as it was.
    void requestDidFailWithError(host::store::ProductsRequest&, const StoreError& error) override {
        LANG_LOG(DELEGATE_TAG, lang::log::WARNING, "In-App Store unavailable : %s", error.description.c_str());
        storeCatalogLoaded(nullptr);
    }

    // PaymentTransactionObserver.
    void paymentQueueUpdatedTransactions(PaymentQueue&,
                                         const std::vector<std::shared_ptr<StoreTransaction>>& transactions) override {
        // Each transaction in the batch is dispatched by its state; PURCHASING ones report nothing
        // and wait for a later update that carries their outcome.
        for (const auto& transaction : transactions) {
            switch (transaction->state) {
            case TransactionState::PURCHASED:
                storePurchaseDone(*transaction, PaymentProvider::PURCHASED);
                break;
            case TransactionState::FAILED:
                failedTransaction(*transaction);
                break;
            case TransactionState::RESTORED:
                storePurchaseDone(*transaction, PaymentProvider::RESTORED);
                break;
            case TransactionState::DEFERRED:
                storePurchaseDone(*transaction, PaymentProvider::DEFERRED);
                break;
            case TransactionState::PURCHASING:
                break;
            }
        }
    }
    // Restore outcomes arrive here only after a successful catalogue load has installed the
    // observer.
    void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue&) override { restoreFinished(true); }
    void paymentQueueRestoreCompletedTransactionsFailedWithError(PaymentQueue&, const StoreError&) override {
        restoreFinished(false);
    }

    // Starts a products request for the catalogue's store ids; the set drops duplicates. The
    // request is kept in m_request until its answer arrives. Calling this again replaces any
    // request still open and drops deferred reports again until the new answer is handled.
    void initialize(const std::shared_ptr<Impl>& self) {
        // Deferred reports wait until the catalogue they refer to has loaded.
        m_ignoreDeferred = true;
        std::set<std::string> ids;
        for (const auto& product : m_provider.getProducts()) ids.insert(product.getProviderProductId());
        m_request = host::store::ProductsRequest::create(std::move(ids));
        m_request->setDelegate(self);
        m_request->start();
    }

    // Queues a store payment for a catalogue product id, looked up in the map filled by the last
    // successful load. A product the store did not return gives false and queues nothing. The app
    // transaction is kept weakly as the one the next report will name.
    bool purchase(const std::string& productId, const std::shared_ptr<PaymentTransaction>& transaction) {
        auto found = m_storeProducts.find(productId);
        if (found == m_storeProducts.end() || !found->second.productIdentifier) return false;
        PaymentQueue::defaultQueue().addPayment(*found->second.productIdentifier);
        m_currentTransaction = transaction;
        return true;
    }

    // Finishes the first queue transaction with this id; an unknown id does nothing. Only status
    // PURCHASED triggers tracking, and tracking runs before the transaction leaves the queue. The
    // loop walks a copy of the list because finishing removes the transaction from the queue.
    void finishTransaction(const std::string& transactionId, int status) {
        auto& queue = PaymentQueue::defaultQueue();
        const auto transactions = queue.transactions();
        for (const auto& transaction : transactions) {
            if (transaction->transactionIdentifier != transactionId) continue;
            if (status == PaymentProvider::PURCHASED) trackPurchase(*transaction);
            queue.finishTransaction(transaction);
            return;
        }
    }

private:
    std::string tag() const { return m_provider.getName(); }

    // Turns the store's answer into the catalogue. A null answer, or any product lacking its id,
    // price, title or description, aborts with FAILED before anything changes. The old catalogue,
    // store map and unavailable list then stay, and no observer is installed. Otherwise store
    // products are matched to catalogue entries by store product id, and unknown store ids are
    // skipped.
    void storeCatalogLoaded(const std::vector<StoreProduct>* products) {
        // The request has answered, so it is released on every path.
        m_request.reset();
        if (!products) {
            LANG_LOG(tag(), lang::log::WARNING, "No products received from StoreKit");
            m_provider.initializationDone(PaymentProvider::FAILED);
            return;
        }
        const std::vector<Payment::Product> catalogue = m_provider.getProducts();
        std::vector<Payment::Product> result;
        std::map<std::string, StoreProduct> storeProducts;
        for (const StoreProduct& storeProduct : *products) {
            if (!storeProduct.productIdentifier || !storeProduct.price || !storeProduct.localizedTitle ||
                !storeProduct.localizedDescription) {
                LANG_LOG(tag(), lang::log::WARNING, "%s", CORRUPT_PRODUCT);
                m_provider.initializationDone(PaymentProvider::FAILED);
                return;
            }
            auto match = std::find_if(catalogue.begin(), catalogue.end(), [&](const Payment::Product& product) {
                return product.getProviderProductId() == *storeProduct.productIdentifier;
            });
            if (match == catalogue.end()) continue;
            // The formatter is reused for every product, so its locale is reset each time; the
            // formatted price and the currency code both follow that product's locale.
            m_formatter.setLocale(storeProduct.priceLocale.value_or(""));
            Payment::Product product = *match;
            product.setStoreInfo(*storeProduct.localizedTitle, m_formatter.stringFromNumber(*storeProduct.price),
                                 *storeProduct.localizedDescription, *storeProduct.price, m_formatter.currencyCode(),
                                 "");
            // Keyed by catalogue product id, the key purchase() looks up. A store id returned
            // twice adds two catalogue entries but leaves only the later store product in the map.
            storeProducts.insert_or_assign(product.getProductId(), storeProduct);
            result.push_back(product);
        }
        // The map is replaced only now, after every store product has passed the check.
        m_storeProducts = std::move(storeProducts);
        // Every catalogue product the store did not return, duplicates in the answer or not.
        for (const auto& product : catalogue) {
            const bool returned = std::any_of(result.begin(), result.end(), [&](const Payment::Product& p) {
                return p.getProviderProductId() == product.getProviderProductId();
            });
            // Unavailable products are recorded by store product id, such as "store.missing".
            if (!returned) m_provider.addUnavailableProduct(product.getProviderProductId());
        }
        // The catalogue becomes just the matched products, in the store's order; entries the store
        // did not return are dropped from it.
        m_provider.setProducts(result);
        // The observer is added once per provider, so a later reload does not register it twice.
        if (!m_observerInstalled) {
            PaymentQueue::defaultQueue().addTransactionObserver(m_self);
            m_observerInstalled = true;
        }
        // Deferred reports count again only now that the catalogue they refer to is set.
        m_ignoreDeferred = false;
        m_provider.initializationDone(PaymentProvider::READY);
    }

    void failedTransaction(const StoreTransaction& transaction) {
        // A failure without an error object is treated as code 0, "ErrorUnknown".
        const int code = transaction.error ? transaction.error->code : 0;
        LANG_LOG(OBSERVER_TAG, lang::log::WARNING, "failed transaction '%s' with error code: '%s'",
                 logId(transaction.transactionIdentifier).c_str(), errorName(code));
        storePurchaseDone(transaction,
                          code == PAYMENT_CANCELLED ? PaymentProvider::CANCELLED : PaymentProvider::PURCHASE_FAILED);
    }

    // Finds a product in the provider's current catalogue by store product id. The pointer is into
    // that vector and stays valid only until the catalogue is replaced.
    const Payment::Product* catalogueProduct(const std::string& providerProductId) const {
        const auto& products = m_provider.getProducts();
        auto found = std::find_if(products.begin(), products.end(), [&](const Payment::Product& product) {
            return product.getProviderProductId() == providerProductId;
        });
        return found == products.end() ? nullptr : &*found;
    }

    // Reports one store transaction to the provider. Every report that passes the deferred filter
    // forgets the pending app transaction, so only the first report after a purchase can name it.
    // A missing product id logs CORRUPT_PRODUCT and reports nothing, and a product outside the
    // catalogue reports nothing either.
    void storePurchaseDone(const StoreTransaction& transaction, int status) {
        if (status == PaymentProvider::DEFERRED && m_ignoreDeferred) return;
        if (status == PaymentProvider::DEFERRED) {
            // The app transaction may already be gone; then no id is set.
            if (auto current = m_currentTransaction.lock()) {
                current->setTransactionId(transaction.transactionIdentifier.value_or(""));
            }
        }
        m_currentTransaction.reset();
        if (!transaction.productIdentifier) {
            LANG_LOG(tag(), lang::log::WARNING, "%s", CORRUPT_PRODUCT);
            return;
        }
        const std::string& productId = *transaction.productIdentifier;
        // Restored ids are collected before the catalogue check, so a restored product outside the
        // catalogue still appears in the restore result. An absent id is kept as an empty string.
        if (status == PaymentProvider::RESTORED) {
            m_restoredTransactionIds.push_back(transaction.transactionIdentifier.value_or(""));
        }
        const Payment::Product* product = catalogueProduct(productId);
        if (!product) return;
        std::map<std::string, std::string> data;
        // Only completed purchases and restores carry the receipt and product id. The store
        // transaction's own state decides, not the status passed in. A missing receipt still adds
        // an empty receipt-data entry.
        if (transaction.state == TransactionState::PURCHASED || transaction.state == TransactionState::RESTORED) {
            data["receipt-data"] = getBase64Receipt();
            data["product_id"] = productId;
        }
        // A copy: the listener may change the catalogue.
        const Payment::Product reported = *product;
        m_provider.purchaseDone(reported, status, transaction.transactionIdentifier.value_or(""), data);
        if (status == PaymentProvider::DEFERRED) {
            lang::analytics::logEvent("ts_purchase_approval_sent", {{"product_id", productId}});
        }
    }

    // Returns the local store receipt in base64, or an empty string and a warning when there is
    // none.
    std::string getBase64Receipt() {
        const auto receipt = host::store::readAppStoreReceipt();
        if (!receipt) {
            LANG_LOG(tag(), lang::log::WARNING, "getBase64Receipt(): No local receipt");
            return "";
        }
        return base64(*receipt);
    }

    // Raises the tracking event only for a PURCHASED transaction whose product is in the catalogue
    // and that has a local receipt. The amount is the reference price printed with "%f", so 0.99
    // gives "0.990000", and the currency is always TRACKING_CURRENCY. The state goes as its
    // integer value and the receipt as raw bytes.
    void trackPurchase(const StoreTransaction& transaction) {
        if (transaction.state != TransactionState::PURCHASED || !transaction.productIdentifier) return;
        const Payment::Product* product = catalogueProduct(*transaction.productIdentifier);
        if (!product) return;
        char amount[64];
        std::snprintf(amount, sizeof(amount), "%f", static_cast<double>(product->getReferencePrice()));
        auto receipt = host::store::readAppStoreReceipt();
        if (!receipt) {
            LANG_LOG(tag(), lang::log::WARNING, "trackPurchase(): No local receipt");
            return;
        }
        lang::event::EventProcessor::getDefault().enqueue(0, 0.0f, purchaseTrackingEvent(), std::string(amount),
                                                          std::string(TRACKING_CURRENCY),
                                                          static_cast<int>(transaction.state), std::move(*receipt),
                                                          transaction.transactionIdentifier.value_or(""));
    }

    // A successful restore hands over the ids collected since the last success and clears them. A
    // failed one keeps them, so they join the next successful restore.
    void restoreFinished(bool success) {
        if (success) {
            m_provider.restoreDone(m_restoredTransactionIds);
            m_restoredTransactionIds.clear();
        } else {
            m_provider.restoreFailed();
        }
    }

    StorePaymentProvider& m_provider;
    std::map<std::string, StoreProduct> m_storeProducts; // catalogue product id to the store's product
    bool m_observerInstalled = false;
    // Starts true, so deferred reports are dropped until the first load completes.
    bool m_ignoreDeferred = true;
    host::store::CurrencyFormatter m_formatter;
    // Keeps the open request alive until its answer is handled.
    std::shared_ptr<host::store::ProductsRequest> m_request;
    // Weak, so a queued payment does not keep the app transaction alive.
    std::weak_ptr<PaymentTransaction> m_currentTransaction;
    // Ids from RESTORED reports, in arrival order, waiting for the restore to end.
    std::vector<std::string> m_restoredTransactionIds;

public:
    // Filled by the provider's constructor; this weak pointer is what gets registered as the queue
    // observer.
    std::weak_ptr<Impl> m_self;
};

StorePaymentProvider::StorePaymentProvider(std::shared_ptr<CatalogService> catalogService,
                                           std::weak_ptr<core::AsyncServiceBase> deliveryService,
                                           std::shared_ptr<IdentitySessionBase> session)
    : PaymentProvider(std::move(catalogService), std::move(deliveryService), std::move(session)),
      m_impl(std::make_shared<Impl>(*this)) {
    // Impl gets a weak pointer to itself so it can register with the queue without holding itself
    // alive.
    m_impl->m_self = m_impl;
}

StorePaymentProvider::~StorePaymentProvider() = default;

void StorePaymentProvider::initialize() { m_impl->initialize(m_impl); }

bool StorePaymentProvider::purchase(const std::string& productId,
                                    const std::shared_ptr<PaymentTransaction>& transaction) {
    return m_impl->purchase(productId, transaction);
}

// Restore goes straight to the queue; its outcome arrives through the observer callbacks.
void StorePaymentProvider::restore() { PaymentQueue::defaultQueue().restoreCompletedTransactions(); }

void StorePaymentProvider::finishTransaction(const std::string& transactionId, int status) {
    m_impl->finishTransaction(transactionId, status);
}

} // namespace kcs::payment
