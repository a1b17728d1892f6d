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
    if (!customParams.empty()) text += ", customParams: " + util::JSON(customParams).toString();
    return text;
}

std::string Social::Response::toString() const { return ""; }

std::string Social::GetUserProfileResponse::toString() const {
    return user.toString() + ", accessToken: " + accessToken + ", appId: " + appId;
}

std::string Social::SharingResponse::toString() const { return "sharedPostId: " + sharedPostId; }

std::string Social::GetFriendsResponse::toString() const {
    std::string text = "friends: ";
    for (const auto& user : friends) text += "{" + user.toString() + "} ";
    return text + ". Next page: " + nextPage;
}

} // namespace kcs
