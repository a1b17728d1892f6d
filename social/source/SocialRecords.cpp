/*
 * Converts service numbers to and from their names, and renders the facade's response records as
 * readable text. The two name functions invert each other over 1 to 4, and the profile and friends
 * overrides reuse User::toString, so every user prints the same way.
 */
#include "social/Social.h"

#include "util/JSON.h"

namespace kcs {

std::string Social::toServiceName(Service service) {
    switch (service) {
    case FACEBOOK: return "Facebook";
    case OTHERS: return "Others";
    case PLATFORM: return "Platform";
    case DIGITS: return "Digits";
    }
    return "";
}

// Matching is exact and case-sensitive: "facebook" yields 0, which toServiceName turns back into
// "".
Social::Service Social::toService(const std::string& name) {
    if (name == "Facebook") return FACEBOOK;
    if (name == "Platform") return PLATFORM;
    if (name == "Digits") return DIGITS;
    if (name == "Others") return OTHERS;
    return Service(0);
}

std::string Social::User::toString() const {
    std::string text = "userId: " + userId + ", userName: " + userName + ", name: " + name +
                       ", profileImageURL: " + profileImageURL;
    // Custom parameters are appended as JSON only when there are some, so a user without them ends
    // at profileImageURL.
    if (!customParams.empty()) text += ", customParams: " + util::JSON(customParams).toString();
    return text;
}

// The base record has no fields of its own worth printing, so it renders as empty text.
std::string Social::Response::toString() const { return ""; }

std::string Social::GetUserProfileResponse::toString() const {
    return user.toString() + ", accessToken: " + accessToken + ", appId: " + appId;
}

std::string Social::SharingResponse::toString() const { return "sharedPostId: " + sharedPostId; }

std::string Social::GetFriendsResponse::toString() const {
    std::string text = "friends: ";
    // GCC 12 at -O3 takes this string concatenation for an overlapping copy (-Wrestrict), a known
    // false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (const auto& user : friends) text += "{" + user.toString() + "} ";
#pragma GCC diagnostic pop
    // An empty list still prints "friends: . Next page: " followed by nextPage.
    return text + ". Next page: " + nextPage;
}

} // namespace kcs
