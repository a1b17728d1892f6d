#pragma once

#include "app/core/CHPlumeAds.h"

#include <memory>

namespace kcs {
class IdentitySessionBase;
}

// The SDK's ad manager on `identity`. Throws what the SDK throws for an identity it refuses (a
// null one). Main thread only.
std::unique_ptr<CHPlumeAdsManager> makeCHPlumeAdsProductionManager(const std::shared_ptr<kcs::IdentitySessionBase>& identity);
