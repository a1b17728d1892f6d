/*
 * Conversion helpers between the public Social records and the platform request and response
 * types, plus shared UI colours, a top view controller lookup and a URL query parser. Request
 * converters leave optional fields unset when the public string or map is empty. Response
 * converters copy only the fields that are present and ignore null inputs.
 */
#include "social/detail/SocialPlatform.h"

#include "host/ui/Application.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"

namespace kcs {

// Components are red, green, blue and alpha in 0..1; for example 218/255 is about 0.855.
host::base::Color SocialServiceUtils::disabledGray() { return {0.4, 0.4, 0.4, 1}; }
host::base::Color SocialServiceUtils::textGray() { return {218 / 255.0, 218 / 255.0, 218 / 255.0, 1}; }
host::base::Color SocialServiceUtils::borderGray() { return {113 / 255.0, 113 / 255.0, 113 / 255.0, 1}; }

// These identity conversions return copies of their inputs.
std::string SocialServiceUtils::convertString(const std::string& text) { return text; }

std::vector<std::string> SocialServiceUtils::convertServices(const std::vector<std::string>& names) { return names; }

std::vector<std::string> SocialServiceUtils::convertStringVector(const std::vector<std::string>& strings) {
    return strings;
}

StringMap SocialServiceUtils::convertStringMap(const StringMap& map) { return map; }

std::shared_ptr<SocialSharingRequest> SocialServiceUtils::convertSharingRequest(const Social::SharingRequest& request) {
    auto converted = std::make_shared<SocialSharingRequest>();
    converted->sharingType = request.type;
    // Empty strings stay unset, so a service can tell "not given" apart from any given value.
    if (!request.title.empty()) converted->title = request.title;
    if (!request.text.empty()) converted->text = request.text;
    if (!request.url.empty()) converted->url = host::base::Url::parse(request.url);
    if (!request.imageURL.empty()) converted->imageURL = host::base::Url::parse(request.imageURL);
    return converted;
}

std::shared_ptr<SocialGetFriendsRequest> SocialServiceUtils::convertGetFriendsRequest(
    const Social::GetFriendsRequest& request) {
    auto converted = std::make_shared<SocialGetFriendsRequest>();
    converted->friendsType = request.friendsType;
    if (!request.pagination.empty()) converted->pagination = request.pagination;
    return converted;
}

std::shared_ptr<SocialAppRequest> SocialServiceUtils::convertAppRequest(const Social::AppRequest& request) {
    auto converted = std::make_shared<SocialAppRequest>();
    converted->userIds = request.userIds;
    converted->title = request.title;
    converted->message = request.message;
    converted->interactionMode = request.interactionMode;
    if (!request.customParams.empty()) converted->customParams = request.customParams;
    return converted;
}

std::shared_ptr<SocialAppInviteRequest> SocialServiceUtils::convertAppInviteRequest(
    const Social::AppInviteRequest& request) {
    auto converted = std::make_shared<SocialAppInviteRequest>();
    // Unlike the preview image, the link URL is parsed even when it is empty.
    converted->appLinkUrl = host::base::Url::parse(request.appLinkUrl);
    if (!request.previewImageUrl.empty()) converted->previewImageUrl = host::base::Url::parse(request.previewImageUrl);
    return converted;
}

void SocialServiceUtils::convertSocialServiceResponse(const SocialServiceResponse& from, Social::Response& to) {
    // Status is 2 if there is any error and 1 otherwise. A missing service name is mapped as the
    // empty string.
    to.status = from.error ? 2 : 1;
    to.service = Social::toService(from.serviceName.value_or(""));
    to.socialNetworkMessage = from.socialNetworkMessage.value_or("");
    to.socialNetworkReturnCode = from.socialNetworkReturnCode;
}

void SocialServiceUtils::convertSocialUser(const SocialUser& from, Social::User& to) {
    // Fields absent in the source keep their earlier values in the target. customParams is merged,
    // so existing keys survive unless they are overwritten.
    if (from.userId) to.userId = *from.userId;
    if (from.userName) to.userName = *from.userName;
    if (from.name) to.name = *from.name;
    if (from.profileImageURL) to.profileImageURL = *from.profileImageURL;
    if (from.customParams) {
        for (const auto& [key, value] : *from.customParams) to.customParams[key] = value;
    }
}

void SocialServiceUtils::convertSocialUserProfile(const SocialUserProfile* from, Social::GetUserProfileResponse* to) {
    if (!from || !to) return;
    convertSocialUser(*from, to->user);
    if (from->accessToken) to->accessToken = *from->accessToken;
    if (from->appId) to->appId = *from->appId;
}

void SocialServiceUtils::convertSocialSharingResult(const SocialSharingResult* from, Social::SharingResponse* to) {
    if (!from || !to) return;
    if (from->sharedPostId) to->sharedPostId = *from->sharedPostId;
}

void SocialServiceUtils::convertSocialGetFriendsResult(const SocialGetFriendsResult* from,
                                                       Social::GetFriendsResponse* to) {
    if (!from || !to) return;
    if (from->nextPage) to->nextPage = *from->nextPage;
    // resize keeps any existing entries up to the new size and drops the rest. The loop then fills
    // entry i from source friend i, so order is kept.
    to->friends.resize(from->friends.size());
    for (size_t i = 0; i < from->friends.size(); ++i) convertSocialUser(from->friends[i], to->friends[i]);
}

std::shared_ptr<host::ui::ViewController> SocialServiceUtils::topViewController() {
    auto& application = host::ui::Application::sharedApplication();
    auto window = application.keyWindow();
    // Falls back to the last window in the application's list when there is no key window.
    if (!window) {
        auto windows = application.windows();
        if (!windows.empty()) window = windows.back();
    }
    if (!window) return nullptr;
    auto controller = window->rootViewController();
    // Follows the presented chain to its end; with root presenting one controller, that controller
    // is returned.
    while (controller) {
        auto presented = controller->presentedViewController();
        if (!presented) break;
        controller = presented;
    }
    return controller;
}

StringMap SocialServiceUtils::parseURLQueryString(const std::string& query) {
    StringMap result;
    // Empty pieces are kept: "a&&b" splits into "a", "", "b", and text with no separator gives one
    // piece.
    auto split = [](const std::string& text, char separator) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            auto at = text.find(separator, start);
            parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) return parts;
            start = at + 1;
        }
    };
    if (query.empty()) return result;
    for (const auto& piece : split(query, '&')) {
        auto parts = split(piece, '=');
        // Exactly one '=' is needed. "a" and "a=b=c" are dropped, while "a=" gives key "a" with an
        // empty value. Keys are not decoded, and a repeated key keeps its last value.
        if (parts.size() != 2) continue;
        // A value whose escapes do not decode has no value; the pair is left out.
        auto value = host::base::percentDecode(parts[1]);
        if (value) result[parts[0]] = *value;
    }
    return result;
}

} // namespace kcs
