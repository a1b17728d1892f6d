#include "CHPlumeAdsInternal.h"

std::unique_ptr<CHPlumeAdsManager> makeCHPlumeAdsProductionManager(const std::shared_ptr<kcs::IdentitySessionBase>&) {
    return nullptr;
}
