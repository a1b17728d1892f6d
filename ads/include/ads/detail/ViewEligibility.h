#pragma once

#include <map>
#include <string>

// The eligibility tests of the rich-media, video and network views. A missing key never matches.
namespace kcs::ads::internal {

// "type" "ad"; "adType" "banner", "expandable" or "interstitial"; "contentType" "rich-media",
// "image" or "inline-rich-media".
bool richMediaViewIsEligible(const std::map<std::string, std::string>& ad);
// "type" "ad"; "adType" "interstitial"; "contentType" "video" or "vast".
bool videoViewIsEligible(const std::map<std::string, std::string>& ad);
// "type" "otherSDK"; "adType" "interstitial" or "banner"; a key "sdkConfig".
bool adsSdkViewIsEligible(const std::map<std::string, std::string>& ad);

} // namespace kcs::ads::internal
