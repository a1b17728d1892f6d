#pragma once

#include <map>
#include <memory>
#include <string>

namespace kcs::Payment {

// One purchasable product of the store catalogue: its catalogue and store ids, whether it can be
// bought again, the store's localized facts and two free-form JSON objects. Read from and written
// to JSON; copies go through JSON. Not thread-safe: one thread at a time.
class Product {
public:
    enum ProductType { CONSUMABLE = 0, NONCONSUMABLE = 1 };

    // Reads the record from JSON text. Text that does not parse logs an ERROR and gives an empty
    // record. Throws util::JSON::KeyNotFound or util::JSON::BadType when a required key (product
    // id, provider product id, product type) is missing or of another type. Optional keys of another
    // type count as absent.
    explicit Product(const std::string& json);
    Product(const Product& other);
    Product& operator=(Product other) noexcept;
    ~Product();

    void swap(Product& other) noexcept { m_impl.swap(other.m_impl); }

    // The record as compact JSON, members in byte order of their keys; empty optional texts and a
    // zero reference price are left out.
    std::string toJson() const;

    const std::string& getProductId() const;
    const std::string& getProviderProductId() const;
    ProductType getProductType() const;
    const std::string& getProductToken() const;
    const std::string& getClientDataText() const;
    const std::string& getProviderDataText() const;
    const std::string& getTitle() const;
    const std::string& getName() const;
    float getReferencePrice() const;
    const std::string& getDescription() const;
    const std::string& getLocalizedPrice() const;
    const std::string& getUnformattedPrice() const;
    const std::string& getCurrencyCode() const;
    const std::string& getCountryCode() const;
    // Members of "providerData" / "clientData": strings as their text, other values as compact JSON.
    const std::map<std::string, std::string>& getProviderData() const;
    const std::map<std::string, std::string>& getClientData() const;

    // Overwrites the store's localized facts.
    void setStoreInfo(const std::string& title, const std::string& localizedPrice, const std::string& description,
                      const std::string& unformattedPrice, const std::string& currencyCode,
                      const std::string& countryCode);

    // "CONSUMABLE" or "NONCONSUMABLE".
    static const char* typeText(ProductType type);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kcs::Payment
