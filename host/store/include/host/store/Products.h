#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The store's product requests. There is no store on Linux: a request waits until the test
// answers it, and the answer is delivered on the main run loop.
namespace host::store {

// A store error: its code and description.
struct StoreError {
    int code = 0;
    std::string description;
};

// One product as the store describes it; any fact may be missing.
struct StoreProduct {
    std::optional<std::string> productIdentifier;
    std::optional<std::string> price;       // decimal text, "0.99"
    std::optional<std::string> priceLocale; // locale identifier, "de_DE"
    std::optional<std::string> localizedTitle;
    std::optional<std::string> localizedDescription;
};

struct ProductsResponse {
    std::vector<StoreProduct> products;
    std::vector<std::string> invalidProductIdentifiers;
};

class ProductsRequest;

// Hears the answer of a products request. Main thread.
class ProductsRequestDelegate {
public:
    virtual ~ProductsRequestDelegate() = default;
    virtual void productsRequestDidReceiveResponse(ProductsRequest& request, const ProductsResponse& response) = 0;
    virtual void requestDidFailWithError(ProductsRequest& request, const StoreError& error) = 0;
};

// A request for the store's facts about some product identifiers. Main thread only.
class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
public:
    static std::shared_ptr<ProductsRequest> create(std::set<std::string> productIdentifiers);

    const std::set<std::string>& productIdentifiers() const { return m_identifiers; }
    // Not owned: a delegate that is gone hears nothing.
    void setDelegate(std::weak_ptr<ProductsRequestDelegate> delegate) { m_delegate = std::move(delegate); }
    // Sends the request: it waits for a test answer.
    void start();

    // The requests started and not yet answered, oldest first.
    static std::vector<std::shared_ptr<ProductsRequest>> pendingRequestsForTesting();
    // Answers this request on the main run loop.
    void respondForTesting(ProductsResponse response);
    void failForTesting(StoreError error);
    static void resetForTesting();

private:
    explicit ProductsRequest(std::set<std::string> identifiers) : m_identifiers(std::move(identifiers)) {}
    void finish();

    std::set<std::string> m_identifiers;
    std::weak_ptr<ProductsRequestDelegate> m_delegate;
};

// Formats prices as currency amounts in a locale, over ICU. Main thread only.
class CurrencyFormatter {
public:
    // The locale identifier ("en_US", "de_DE", "ja_JP"); the currency is the locale's.
    void setLocale(const std::string& localeIdentifier) { m_locale = localeIdentifier; }
    // `decimalText` ("0.99") as the locale writes the amount, rounded to the currency's digits;
    // empty when ICU cannot format it.
    std::string stringFromNumber(const std::string& decimalText) const;
    // The locale's ISO 4217 currency code ("EUR"); empty when it has none.
    std::string currencyCode() const;

private:
    std::string m_locale = "en_US";
};

} // namespace host::store
