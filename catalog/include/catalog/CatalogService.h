#pragma once

#include <string>
#include <vector>

#include "catalog/Product.h"

namespace kcs {

// Receives a payment provider's catalogue when its initialisation ends.
class CatalogService {
public:
    virtual ~CatalogService() = default;
    // `providerName`'s products as the store knows them, and the provider product ids of the
    // catalogue that the store does not offer. Called on the thread that ends initialisation.
    virtual void updateProducts(const std::string& providerName, std::vector<Payment::Product>& products,
                                std::vector<std::string>& unavailableProductIds) = 0;
};

} // namespace kcs
