/*
 * Checks that Product takes each field from the first present key of the right type and flattens
 * its data maps. It also checks that the reference price stays exact through JSON, that copying
 * and assignment reproduce every field, and that a missing required key throws the JSON error
 * while unparsable text logs instead. Each test builds records from literal JSON and compares
 * getters or the toJson text.
 */
#include "catalog/Product.h"

#include <gmock/gmock.h>

#include "testsupport/Fixture.h"
#include "util/JSON.h"

namespace kcs::Payment {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using util::JSON;

class ProductTest : public testsupport::FrameworkTest {};

// Every field, as text, so two records compare in one expectation.
std::string fields(const Product& p) {
    // std::to_string prints the price with six decimals, so 0.99f shows as 0.990000; equal field
    // texts mean prices equal to that rounding only.
    std::string out = p.getProductId() + "|" + p.getProviderProductId() + "|" + Product::typeText(p.getProductType()) +
                      "|" + p.getProductToken() + "|" + p.getClientDataText() + "|" + p.getProviderDataText() + "|" +
                      p.getTitle() + "|" + p.getName() + "|" + std::to_string(p.getReferencePrice()) + "|" +
                      p.getDescription() + "|" + p.getLocalizedPrice() + "|" + p.getUnformattedPrice() + "|" +
                      p.getCurrencyCode() + "|" + p.getCountryCode();
    // Both maps are std::map, so entries come in key order; the extra "|" keeps an empty map
    // visible.
    for (const auto* map : {&p.getProviderData(), &p.getClientData()}) {
        out += "|";
        for (const auto& [key, value] : *map) out += key + "=" + value + ";";
    }
    return out;
}

TEST_F(ProductTest, ReadsTheFirstPresentKeyOfEachField) {
    struct Case {
        const char* json;
        const char* productId;
        const char* providerProductId;
        Product::ProductType type;
    };
    // Traces: case 2 takes c and s over productId, and false gives NONCONSUMABLE. Case 3 shows a
    // Bool consumable overriding productType. Case 5 reads an unknown type text as CONSUMABLE. In
    // case 6 the number, null and "no" are skipped, so both ids fall back to p and productType
    // decides.
    const Case cases[] = {
        {R"({"productId":"p","productType":"CONSUMABLE"})", "p", "p", Product::CONSUMABLE},
        {R"({"clientProductId":"c","productId":"p","storeProductId":"s","consumable":false})", "c", "s",
         Product::NONCONSUMABLE},
        {R"({"productId":"p","providerProductId":"v","consumable":true,"productType":"NONCONSUMABLE"})", "p", "v",
         Product::CONSUMABLE},
        {R"({"productId":"p","productType":"NONCONSUMABLE"})", "p", "p", Product::NONCONSUMABLE},
        {R"({"productId":"p","productType":"other"})", "p", "p", Product::CONSUMABLE},
        // Keys of another type count as absent.
        {R"({"clientProductId":5,"productId":"p","storeProductId":null,"consumable":"no","productType":"NONCONSUMABLE"})",
         "p", "p", Product::NONCONSUMABLE},
    };
    for (const Case& c : cases) {
        Product product(c.json);
        EXPECT_EQ(product.getProductId(), c.productId) << c.json;
        EXPECT_EQ(product.getProviderProductId(), c.providerProductId) << c.json;
        EXPECT_EQ(product.getProductType(), c.type) << c.json;
    }
    // The minimal output keeps productToken even when empty, leaves out the empty optionals and
    // the zero price, and orders keys bytewise.
    EXPECT_EQ(Product(R"({"productId":"p","productType":"CONSUMABLE"})").toJson(),
              R"({"productId":"p","productToken":"","productType":"CONSUMABLE","providerProductId":"p"})");
}

TEST_F(ProductTest, OptionalKeysOfAnotherTypeAreIgnored) {
    // Every optional key here has the wrong type, so each field keeps its default; a String price
    // is not converted.
    Product product(R"({"productId":"p","productType":"CONSUMABLE","referencePrice":"0.99","productToken":1,
        "clientData":[1],"providerData":"x","providerInfo":"y","localizedPrice":false,"name":{},"referenceName":2})");
    EXPECT_EQ(product.getReferencePrice(), 0.0f);
    // Identical to the minimal record's output: none of the wrongly typed keys survives.
    EXPECT_EQ(product.toJson(),
              R"({"productId":"p","productToken":"","productType":"CONSUMABLE","providerProductId":"p"})");
}

TEST_F(ProductTest, ReadsMapsPricesAndProviderInfo) {
    Product product(R"({"productId":"p","productType":"CONSUMABLE","localizedPrice":"1,00 €","referencePrice":0.99,
        "clientData":{"n":3,"s":"t","o":{"a":[1]}},"providerData":{"k":"v"},
        "providerInfo":{"name":"Title","price":"0,99 €","description":"Desc"},"referenceName":"Ref","name":"N"})");
    // The order is the key order n, o, s, not the document's order; the number 3 becomes "3" and
    // the nested object becomes its compact text.
    EXPECT_THAT(product.getClientData(), ElementsAre(Pair("n", "3"), Pair("o", R"({"a":[1]})"), Pair("s", "t")));
    EXPECT_THAT(product.getProviderData(), ElementsAre(Pair("k", "v")));
    // providerInfo's price replaced the top-level "1,00 €".
    EXPECT_EQ(product.getLocalizedPrice(), "0,99 €");
    EXPECT_EQ(product.getTitle(), "Title");
    EXPECT_EQ(product.getDescription(), "Desc");
    // referenceName won over name.
    EXPECT_EQ(product.getName(), "Ref");
    EXPECT_EQ(product.getReferencePrice(), 0.99f);
    EXPECT_EQ(product.toJson(),
              R"({"clientData":{"n":3,"o":{"a":[1]},"s":"t"},"localizedPrice":"0,99 \u20AC","name":"Ref",)"
              R"("productId":"p","productToken":"","productType":"CONSUMABLE","providerData":{"k":"v"},)"
              R"("providerInfo":{"description":"Desc","name":"Title"},"providerProductId":"p","referencePrice":0.99})");
}

TEST_F(ProductTest, ACopyEqualsItsSource) {
    // The source uses only the alternative keys (clientProductId, storeProductId, consumable), so
    // the copy shows they come back under productId, providerProductId and productType.
    Product source(R"({"clientProductId":"c","storeProductId":"s","consumable":false,"productToken":"tok",
        "referencePrice":0.99,"clientData":{"n":1.5},"providerData":{"k":"v"},"unformattedPrice":"0.99",
        "currencyCode":"EUR","countryCode":"DE","providerInfo":{"name":"T","price":"0,99 €"}})");
    Product copy(source);
    EXPECT_EQ(fields(copy), fields(source));
    // Compared exactly, beyond the six decimals of fields: the JSON round trip keeps 0.99f.
    EXPECT_EQ(copy.getReferencePrice(), 0.99f);
    Product assigned(R"({"productId":"other","productType":"CONSUMABLE"})");
    assigned = copy;
    EXPECT_EQ(fields(assigned), fields(source));
    assigned.setStoreInfo("t2", "lp", "d2", "up", "USD", "US");
    // Facts set by setStoreInfo survive a further copy.
    EXPECT_EQ(fields(Product(assigned)), fields(assigned));
    // Changing `assigned` left the source's title as it was, so the copies share no state.
    EXPECT_EQ(source.getTitle(), "T");
}

TEST_F(ProductTest, MissingRequiredKeysThrowTheJsonError) {
    // The first two lack productType: a String "consumable" is skipped, so productType is still
    // required.
    EXPECT_THROW(Product(R"({"productId":"p"})"), JSON::KeyNotFound);
    EXPECT_THROW(Product(R"({"productId":"p","consumable":"yes"})"), JSON::KeyNotFound);
    // Without clientProductId the product id needs productId. Even with it, the provider id falls
    // back to productId.
    EXPECT_THROW(Product(R"({"productType":"CONSUMABLE","storeProductId":"s"})"), JSON::KeyNotFound);
    EXPECT_THROW(Product(R"({"productType":"CONSUMABLE","clientProductId":"c"})"), JSON::KeyNotFound);
    // Present but not a String gives BadType instead of KeyNotFound.
    EXPECT_THROW(Product(R"({"productId":5,"productType":"CONSUMABLE"})"), JSON::BadType);
    EXPECT_THROW(Product(R"({"productId":"p","productType":1})"), JSON::BadType);
}

TEST_F(ProductTest, UnparsableTextLogsAndGivesAnEmptyRecord) {
    Product product("{not json");
    EXPECT_EQ(product.getProductId(), "");
    EXPECT_EQ(product.getProductType(), Product::CONSUMABLE);
    EXPECT_EQ(product.getReferencePrice(), 0.0f);
    const auto errors = env.log().messages(lang::log::ERROR, "Payment::Product");
    ASSERT_EQ(errors.size(), 1u);
    // The log format puts the input text first, so the message starts with it.
    EXPECT_THAT(errors[0], ::testing::StartsWith("{not json failed to parse: "));
}

TEST_F(ProductTest, APriceBeyondTheFloatRangeCountsAsAbsent) {
    // 1e300 exceeds FLT_MAX.
    Product product(R"({"productId":"p","productType":"CONSUMABLE","referencePrice":1e300})");
    EXPECT_EQ(product.getReferencePrice(), 0.0f);
    EXPECT_EQ(product.toJson().find("referencePrice"), std::string::npos);
}

} // namespace
} // namespace kcs::Payment
