/*
 * Parses a store product record from JSON into a hidden Impl, where several alternative keys can
 * feed one field, and writes it back as JSON with one fixed key per field. The constructor takes
 * each optional field from the first key present with the expected type, so a key of another type
 * is skipped as if absent. Only the ids and the product type can throw. toJson writes what the
 * constructor reads back, and copying relies on that: the copy constructor reparses the source's
 * JSON, and assignment swaps in a by-value copy.
 */
#include "catalog/Product.h"

#include <charconv>
#include <cfloat>
#include <cmath>

#include "lang/Log.h"
#include "util/JSON.h"

namespace kcs::Payment {
namespace {

using util::JSON;

constexpr const char* TAG = "Payment::Product";

// Null when `key` is absent or holds another type; every optional read goes through here, which is
// why a wrongly typed optional key counts as missing.
const JSON* member(const JSON& object, const char* key, JSON::Type type) {
    return object.findMemberOfType(key, type);
}

// The text of the first of `keys` present as a String; `fallback` when none is.
std::string firstText(const JSON& object, std::initializer_list<const char*> keys, const std::string& fallback = "") {
    for (const char* key : keys) {
        if (const JSON* value = member(object, key, JSON::Type::String)) return value->getString();
    }
    // Callers pass a field's current value as `fallback` where a later key may only override it,
    // as the providerInfo price does.
    return fallback;
}

// The text of the first of `optional` present as a String, else of `required`, which throws
// util::JSON's KeyNotFound or BadType when it is missing or not a String.
std::string requiredText(const JSON& object, std::initializer_list<const char*> optional, const char* required) {
    for (const char* key : optional) {
        if (const JSON* value = member(object, key, JSON::Type::String)) return value->getString();
    }
    // Reached only when no optional key matched. For example {"clientProductId":"c"} passes the
    // product id but still throws for the provider id, which falls back to "productId".
    return object.at(required).getString();
}

// Leaves `text` and `map` untouched unless `key` holds an object. Otherwise keeps the object's
// compact text, which toJson reparses, and flattens one level: {"n":3,"s":"t","o":{"a":[1]}} gives
// n=3, s=t and o={"a":[1]}. `map` is added to, not cleared.
void readObject(const JSON& object, const char* key, std::string& text, std::map<std::string, std::string>& map) {
    const JSON* value = member(object, key, JSON::Type::Object);
    if (!value) return;
    text = value->toString();
    for (const auto& [name, entry] : value->getMembers()) {
        map[name] = entry.getType() == JSON::Type::String ? entry.getString() : entry.toString();
    }
}

// The float as the shortest decimal text that reads back as it, so 0.99f is written 0.99.
JSON priceJson(float price) {
    // 32 bytes exceed the shortest decimal form of any finite float.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), price);
    double value = 0;
    // Reading the float's own shortest digits as a double gives 0.99, not the widened float
    // 0.99000000953..., so the written number reads back as the same float.
    std::from_chars(text, result.ptr, value);
    return JSON(value);
}

} // namespace

// The defaults (empty texts, CONSUMABLE, price 0) are what unparsable text leaves; toJson treats
// an empty optional text and a zero price as absent.
struct Product::Impl {
    std::string productId;
    std::string providerProductId;
    ProductType productType = CONSUMABLE;
    std::string productToken;
    std::string clientDataText;
    std::string providerDataText;
    std::string title;
    std::string name;
    float referencePrice = 0;
    std::string description;
    std::string localizedPrice;
    std::string unformattedPrice;
    std::string currencyCode;
    std::string countryCode;
    std::map<std::string, std::string> providerData;
    std::map<std::string, std::string> clientData;
};

Product::Product(const std::string& json) : m_impl(std::make_unique<Impl>()) {
    JSON object;
    try {
        object = JSON::parse(json);
    } catch (const JSON::JSONException& e) {
        LANG_LOG(TAG, lang::log::ERROR, "%s failed to parse: %s", json.c_str(), e.what());
        // The record stays at its defaults and nothing is thrown, unlike a missing required key
        // below.
        return;
    }
    Impl& impl = *m_impl;
    // clientProductId wins over productId. This runs before the provider id, so when both are
    // absent the KeyNotFound comes from here.
    impl.productId = requiredText(object, {"clientProductId"}, "productId");
    impl.productToken = firstText(object, {"productToken"});
    // storeProductId, then providerProductId, then productId; a record with only productId gets
    // the same text for both ids.
    impl.providerProductId = requiredText(object, {"storeProductId", "providerProductId"}, "productId");
    // referenceName wins over name; toJson writes the result back under "name".
    impl.name = firstText(object, {"referenceName", "name"});
    // A Bool "consumable" decides alone and productType is not read. Otherwise productType is
    // required as a String, and any text but "NONCONSUMABLE", such as "other", gives CONSUMABLE.
    if (const JSON* consumable = member(object, "consumable", JSON::Type::Bool)) {
        impl.productType = consumable->getBool() ? CONSUMABLE : NONCONSUMABLE;
    } else {
        impl.productType = object.at("productType").getString() == "NONCONSUMABLE" ? NONCONSUMABLE : CONSUMABLE;
    }
    impl.localizedPrice = firstText(object, {"localizedPrice"});
    impl.unformattedPrice = firstText(object, {"unformattedPrice"});
    impl.currencyCode = firstText(object, {"currencyCode"});
    impl.countryCode = firstText(object, {"countryCode"});
    // Only a Number counts; a String "0.99" leaves the price at 0.
    if (const JSON* price = member(object, "referencePrice", JSON::Type::Number)) {
        // A price beyond the float range would be written back as text that is not JSON.
        const double value = price->getNumber().value;
        // For example 1e300 fails the range test, so the price stays 0 and toJson omits it.
        if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) impl.referencePrice = static_cast<float>(value);
    }
    readObject(object, "providerData", impl.providerDataText, impl.providerData);
    readObject(object, "clientData", impl.clientDataText, impl.clientData);
    // Title and description come only from providerInfo; without an object there they stay empty.
    if (const JSON* info = member(object, "providerInfo", JSON::Type::Object)) {
        impl.title = firstText(*info, {"name"});
        // Read after the top-level key, so "0,99 €" here replaces "1,00 €" there; without a price
        // here the top-level text stays.
        impl.localizedPrice = firstText(*info, {"price"}, impl.localizedPrice);
        impl.description = firstText(*info, {"description"});
    }
}

// Copies by a round trip through toJson, so a field survives copying only if toJson writes it and
// this constructor reads it back. A new field needs both. The copy gets its own Impl.
Product::Product(const Product& other) : Product(other.toJson()) {}

// Copy-and-swap: the by-value parameter makes the copy, the swap cannot throw, and the old Impl is
// destroyed with `other`.
Product& Product::operator=(Product other) noexcept {
    swap(other);
    return *this;
}

Product::~Product() = default;

std::string Product::toJson() const {
    const Impl& impl = *m_impl;
    JSON object{JSON::Members{}};
    // The ids, the type and the token are written even when empty, so the copy constructor's
    // reparse always finds its required keys.
    object.insert("productId", JSON(impl.productId));
    object.insert("providerProductId", JSON(impl.providerProductId));
    object.insert("productType", JSON(typeText(impl.productType)));
    object.insert("productToken", JSON(impl.productToken));
    // Reparsing the kept text reproduces the original object with its value types, not the
    // flattened string map.
    if (!impl.providerDataText.empty()) object.insert("providerData", JSON::parse(impl.providerDataText));
    if (!impl.clientDataText.empty()) object.insert("clientData", JSON::parse(impl.clientDataText));
    const std::pair<const char*, const std::string*> texts[] = {
        {"localizedPrice", &impl.localizedPrice}, {"unformattedPrice", &impl.unformattedPrice},
        {"currencyCode", &impl.currencyCode},     {"countryCode", &impl.countryCode},
        {"name", &impl.name},
    };
    for (const auto& [key, text] : texts) {
        if (!text->empty()) object.insert(key, JSON(*text));
    }
    // Exactly zero means absent, so a real price of 0 is not written.
    if (impl.referencePrice != 0) object.insert("referencePrice", priceJson(impl.referencePrice));
    // providerInfo gets no "price": localizedPrice is written at the top level and reads back the
    // same because no providerInfo price overrides it.
    if (!impl.title.empty() || !impl.description.empty()) {
        JSON info{JSON::Members{}};
        if (!impl.title.empty()) info.insert("name", JSON(impl.title));
        if (!impl.description.empty()) info.insert("description", JSON(impl.description));
        object.insert("providerInfo", std::move(info));
    }
    return object.toString();
}

const std::string& Product::getProductId() const { return m_impl->productId; }
const std::string& Product::getProviderProductId() const { return m_impl->providerProductId; }
Product::ProductType Product::getProductType() const { return m_impl->productType; }
const std::string& Product::getProductToken() const { return m_impl->productToken; }
const std::string& Product::getClientDataText() const { return m_impl->clientDataText; }
const std::string& Product::getProviderDataText() const { return m_impl->providerDataText; }
const std::string& Product::getTitle() const { return m_impl->title; }
const std::string& Product::getName() const { return m_impl->name; }
float Product::getReferencePrice() const { return m_impl->referencePrice; }
const std::string& Product::getDescription() const { return m_impl->description; }
const std::string& Product::getLocalizedPrice() const { return m_impl->localizedPrice; }
const std::string& Product::getUnformattedPrice() const { return m_impl->unformattedPrice; }
const std::string& Product::getCurrencyCode() const { return m_impl->currencyCode; }
const std::string& Product::getCountryCode() const { return m_impl->countryCode; }
const std::map<std::string, std::string>& Product::getProviderData() const { return m_impl->providerData; }
const std::map<std::string, std::string>& Product::getClientData() const { return m_impl->clientData; }

void Product::setStoreInfo(const std::string& title, const std::string& localizedPrice,
                           const std::string& description, const std::string& unformattedPrice,
                           const std::string& currencyCode, const std::string& countryCode) {
    Impl& impl = *m_impl;
    impl.title = title;
    impl.localizedPrice = localizedPrice;
    impl.description = description;
    impl.unformattedPrice = unformattedPrice;
    impl.currencyCode = currencyCode;
    impl.countryCode = countryCode;
}

// Any value other than NONCONSUMABLE gives "CONSUMABLE".
const char* Product::typeText(ProductType type) { return type == NONCONSUMABLE ? "NONCONSUMABLE" : "CONSUMABLE"; }

} // namespace kcs::Payment
