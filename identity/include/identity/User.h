#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/JSON.h"

namespace kcs {

// The signed-in account's profile as the identity service describes it: ids, attributes, linked
// social networks and avatar images with their local copies. A value: copies are deep. One thread
// at a time per object.
class User {
public:
    enum SocialNetwork : int32_t {
        SOCIAL_NETWORK_NONE = 0,
        SOCIAL_NETWORK_FACEBOOK = 1,   // provider "facebook"
        SOCIAL_NETWORK_GAMECENTER = 2, // provider "gamecenter"
        SOCIAL_NETWORK_DIGITS = 3,     // provider "digits"
    };

    struct ImageAsset {
        std::string avatarId;
        std::string url;
        std::string hash;
        int64_t sizeBytes = 0;
        int32_t dimension = 0;
    };

    struct SocialNetworkInfo {
        SocialNetwork network = SOCIAL_NETWORK_NONE;
        std::string id;
        std::string avatarUrl;
        std::string name;
    };

    // An empty profile.
    User();
    // When `externalNetwork` names a network and an id that no entry of `socialNetworks` has, it is
    // appended to them. The image paths start empty.
    User(std::string accountId, std::string publicAccountId, std::map<std::string, std::string> attributes,
         std::map<std::string, std::string> socialNetworkAttributes, std::vector<SocialNetworkInfo> socialNetworks,
         std::vector<ImageAsset> imageAssets, SocialNetworkInfo externalNetwork);
    User(const User& other);
    User& operator=(const User& other);
    ~User();
    void swap(User& other) noexcept;

    const std::string& getAccountId() const;
    const std::string& getPublicAccountId() const;
    const std::map<std::string, std::string>& getAttributes() const;
    const std::map<std::string, std::string>& getSocialNetworkAttributes() const;
    const std::vector<SocialNetworkInfo>& getSocialNetworks() const;
    const std::map<int32_t, std::string>& getImagePaths() const;
    std::vector<ImageAsset> getImageAssets() const;
    SocialNetworkInfo getExternalNetwork() const;

    // Sets or replaces the local path of the image of `dimension`.
    void setImagePath(int32_t dimension, const std::string& path);

    // The profile in `json`; members that are missing or of the wrong type are skipped. Never throws
    // (but std::bad_alloc).
    static User fromJson(const util::JSON& json);
    // The same from JSON text; throws kcs::Exception "JSON parse error when parsing user profile"
    // when `text` is not JSON.
    static User fromJson(const std::string& text);

    // {"personal": every attribute but "email" and "isConfirmed" as a String, or null when none is
    // left}.
    util::JSON toUpdateModel() const;

    // The network of a provider text (case-sensitive); SOCIAL_NETWORK_NONE for any other.
    static SocialNetwork networkFromProvider(const std::string& provider);

private:
    struct Record;
    std::unique_ptr<Record> m_record;
};

inline void swap(User& a, User& b) noexcept {
    a.swap(b);
}

} // namespace kcs
