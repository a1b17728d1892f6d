#include "payment/PaymentProvider.h"

#include "catalog/CatalogService.h"
#include "core/AsyncServiceBase.h"
#include "lang/Log.h"

namespace kcs::payment {

PaymentProvider::PaymentProvider(std::shared_ptr<CatalogService> catalogService,
                                 std::weak_ptr<core::AsyncServiceBase> deliveryService,
                                 std::shared_ptr<IdentitySessionBase> session)
    : m_catalogService(std::move(catalogService)),
      m_deliveryService(std::move(deliveryService)),
      m_session(std::move(session)) {}

PaymentProvider::~PaymentProvider() = default;

void PaymentProvider::setProducts(const std::vector<Payment::Product>& products) {
    if (&products != &m_products) m_products = products;
}

void PaymentProvider::addUnavailableProduct(const std::string& providerProductId) {
    m_unavailableProductIds.push_back(providerProductId);
}

void PaymentProvider::post(std::function<void()> call) {
    if (auto service = m_deliveryService.lock()) service->postEvent(call);
}

void PaymentProvider::initializationDone(PaymentProviderStatus status) {
    if (m_catalogService) m_catalogService->updateProducts(getName(), m_products, m_unavailableProductIds);
    if (!m_initializationCallback) {
        LANG_LOG(getName(), lang::log::ERROR, "callback not set");
        return;
    }
    post([callback = m_initializationCallback, status] { callback(status); });
}

void PaymentProvider::purchaseDone(const Payment::Product& product, int status, const std::string& transactionId,
                                   const std::map<std::string, std::string>& data) {
    auto listener = m_listener.lock();
    if (!listener) {
        LANG_LOG(getName(), lang::log::ERROR, "purchase listener not set");
        return;
    }
    listener->onPurchaseResult(PurchaseResult{status, product, transactionId, data});
}

void PaymentProvider::restoreDone(const std::vector<std::string>& transactionIds) {
    if (!m_restoreCallback) {
        LANG_LOG(getName(), lang::log::ERROR, "callback not set");
        return;
    }
    post([callback = m_restoreCallback, transactionIds] { callback(transactionIds); });
}

void PaymentProvider::restoreFailed() {
    if (!m_restoreFailureCallback) {
        LANG_LOG(getName(), lang::log::ERROR, "callback not set");
        return;
    }
    post([callback = m_restoreFailureCallback] { callback(); });
}

} // namespace kcs::payment
