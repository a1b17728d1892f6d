/*
 * Turns a user profile in JSON into a User, and a User back into an update model. The helpers each
 * read one part of the profile: the attribute maps, the image assets, the social networks, and the
 * first external network. fromJson passes their results to the full constructor, which also
 * appends the external network to the social list when it is not already there. A User keeps all
 * its data in a heap Record behind m_record, so copies are deep, assignment copies and then swaps,
 * and setImagePath is the only member shown that edits a User after construction.
 */
#include "identity/User.h"

#include <algorithm>

#include "core/Exception.h"
#include "core/Platform.h"
#include "core/Utils.h"

namespace kcs {
namespace {

using Type = util::JSON::Type;

// The String member `key` of `object`, or null when it is missing or not a String.
const std::string* stringMember(const util::JSON& object, const char* key) {
    const util::JSON* member = object.findMemberOfType(key, Type::String);
    // The returned pointer points into object, so it is valid only while the JSON it came from
    // lives.
    return member ? &member->getString() : nullptr;
}

// Every member of the Object `key` of `json` into `into`: a String as it is, a Bool as "true" or
// "false", anything else as "".
void readAttributes(const util::JSON& json, const char* key, std::map<std::string, std::string>& into) {
    const util::JSON* object = json.findMemberOfType(key, Type::Object);
    if (!object) return;
    // Members are stored by name, so a name already in into is overwritten; fromJson relies on
    // this when it reads personal after sfid.
    for (const auto& [name, value] : object->getMembers()) {
        switch (value.getType()) {
        case Type::String:
            into[name] = value.getString();
            break;
        case Type::Bool:
            into[name] = core::boolToString(value.getBool());
            break;
        default:
            into[name] = "";
            break;
        }
    }
}

std::vector<User::ImageAsset> readImageAssets(const util::JSON& json) {
    std::vector<User::ImageAsset> assets;
    const util::JSON* personal = json.findMemberOfType("personal", Type::Object);
    if (!personal) return assets;
    // current is shared across all elements, and the avatarId read once from personal is copied
    // into every asset.
    User::ImageAsset current;
    if (const std::string* avatarId = stringMember(*personal, "avatarId")) current.avatarId = *avatarId;
    const util::JSON* elements = personal->findMemberOfType("imageAssets", Type::Array);
    if (!elements) return assets;
    // Each array element adds one asset, even an element that is not an Object. Fields an element
    // lacks keep the previous element's values, because current is never reset, and url and hash
    // are taken only as a pair.
    for (const auto& element : elements->getArray()) {
        if (element.getType() == Type::Object) {
            const std::string* url = stringMember(element, "url");
            const std::string* hash = stringMember(element, "hash");
            if (url && hash) {
                current.url = *url;
                current.hash = *hash;
            }
            if (const util::JSON* dimension = element.findMemberOfType("dimension", Type::Number)) {
                // The integer part is narrowed to 32 bits.
                current.dimension = static_cast<int32_t>(dimension->getNumber().integer);
            }
            if (const util::JSON* size = element.findMemberOfType("size", Type::Number)) {
                current.sizeBytes = size->getNumber().integer;
            }
        }
        assets.push_back(current);
    }
    return assets;
}

std::vector<User::SocialNetworkInfo> readSocialNetworks(const util::JSON& json) {
    std::vector<User::SocialNetworkInfo> networks;
    const util::JSON* elements = json.findMemberOfType("socialNetworks", Type::Array);
    if (!elements) return networks;
    for (const auto& element : elements->getArray()) {
        // Elements that are not Objects, or that lack a String provider or id, are skipped; an
        // unknown provider is still kept, as SOCIAL_NETWORK_NONE.
        if (element.getType() != Type::Object) continue;
        const std::string* provider = stringMember(element, "provider");
        const std::string* id = stringMember(element, "id");
        if (!provider || !id) continue;
        User::SocialNetworkInfo info;
        info.network = User::networkFromProvider(*provider);
        info.id = *id;
        if (const util::JSON* social = element.findMemberOfType("socialAttributes", Type::Object)) {
            if (const std::string* avatarUrl = stringMember(*social, "avatarUrl")) info.avatarUrl = *avatarUrl;
            if (const std::string* name = stringMember(*social, "name")) info.name = *name;
        }
        // When the profile gives no avatar URL, core::getSocialAvatarUrl builds one from the
        // network and id.
        if (info.avatarUrl.empty()) info.avatarUrl = core::getSocialAvatarUrl(info.network, info.id);
        networks.push_back(std::move(info));
    }
    return networks;
}

User::SocialNetworkInfo readExternalNetwork(const util::JSON& json,
                                            const std::vector<User::SocialNetworkInfo>& socialNetworks) {
    User::SocialNetworkInfo external;
    const util::JSON* elements = json.findMemberOfType("externalNetworks", Type::Array);
    // Only the first element counts; a missing or empty array, or a first element that is not an
    // Object, gives a default SocialNetworkInfo.
    if (!elements || elements->getArray().empty()) return external;
    const util::JSON& first = elements->getArray().front();
    if (first.getType() != Type::Object) return external;
    if (const std::string* provider = stringMember(first, "provider")) {
        external.network = User::networkFromProvider(*provider);
    }
    if (const std::string* id = stringMember(first, "id")) external.id = *id;
    // The avatar URL and name come from the social network matching on both network and id, since
    // the external entry is read here for provider and id only.
    for (const auto& info : socialNetworks) {
        if (info.network == external.network && info.id == external.id) {
            external.avatarUrl = info.avatarUrl;
            external.name = info.name;
            break;
        }
    }
    return external;
}

} // namespace

// Holding all of a User's data in one Record makes a copy one Record copy and a swap one pointer
// swap.
struct User::Record {
    std::string accountId;
    std::string publicAccountId;
    std::map<std::string, std::string> attributes;
    std::map<std::string, std::string> socialNetworkAttributes;
    std::map<int32_t, std::string> imagePaths;
    std::vector<ImageAsset> imageAssets;
    SocialNetworkInfo externalNetwork;
    std::vector<SocialNetworkInfo> socialNetworks;
};

// Every constructor allocates a Record, so m_record is set in each User these constructors make.
User::User() : m_record(std::make_unique<Record>()) {}

User::User(std::string accountId, std::string publicAccountId, std::map<std::string, std::string> attributes,
           std::map<std::string, std::string> socialNetworkAttributes, std::vector<SocialNetworkInfo> socialNetworks,
           std::vector<ImageAsset> imageAssets, SocialNetworkInfo externalNetwork)
    : m_record(std::make_unique<Record>()) {
    Record& record = *m_record;
    record.accountId = std::move(accountId);
    record.publicAccountId = std::move(publicAccountId);
    record.attributes = std::move(attributes);
    record.socialNetworkAttributes = std::move(socialNetworkAttributes);
    record.socialNetworks = std::move(socialNetworks);
    record.imageAssets = std::move(imageAssets);
    record.externalNetwork = std::move(externalNetwork);
    const SocialNetworkInfo& external = record.externalNetwork;
    // The external network is appended only if it names a known network, has an id, and is not
    // already listed with the same network and id, so getSocialNetworks contains it exactly once.
    if (external.network != SOCIAL_NETWORK_NONE && !external.id.empty()) {
        const bool listed = std::any_of(record.socialNetworks.begin(), record.socialNetworks.end(),
                                        [&](const SocialNetworkInfo& info) {
                                            return info.network == external.network && info.id == external.id;
                                        });
        if (!listed) record.socialNetworks.push_back(external);
    }
}

// The copy gets its own Record, so setImagePath on one User never shows in the other.
User::User(const User& other) : m_record(std::make_unique<Record>(*other.m_record)) {}

User& User::operator=(const User& other) {
    // Self-assignment is skipped; otherwise the copy is made before the swap, so if copying
    // throws, this User stays unchanged.
    if (this != &other) {
        User copy(other);
        swap(copy);
    }
    return *this;
}

User::~User() = default;

void User::swap(User& other) noexcept {
    m_record.swap(other.m_record);
}

const std::string& User::getAccountId() const {
    return m_record->accountId;
}

const std::string& User::getPublicAccountId() const {
    return m_record->publicAccountId;
}

const std::map<std::string, std::string>& User::getAttributes() const {
    return m_record->attributes;
}

const std::map<std::string, std::string>& User::getSocialNetworkAttributes() const {
    return m_record->socialNetworkAttributes;
}

const std::vector<User::SocialNetworkInfo>& User::getSocialNetworks() const {
    return m_record->socialNetworks;
}

const std::map<int32_t, std::string>& User::getImagePaths() const {
    return m_record->imagePaths;
}

// Unlike the reference getters, this one returns by value, so the caller gets its own copy of the
// list.
std::vector<User::ImageAsset> User::getImageAssets() const {
    return m_record->imageAssets;
}

User::SocialNetworkInfo User::getExternalNetwork() const {
    return m_record->externalNetwork;
}

void User::setImagePath(int32_t dimension, const std::string& path) {
    // Replaces any path already stored for the same dimension.
    m_record->imagePaths[dimension] = path;
}

User::SocialNetwork User::networkFromProvider(const std::string& provider) {
    // Matching is exact and case-sensitive; any other text, the empty string included, maps to
    // SOCIAL_NETWORK_NONE.
    if (provider == "facebook") return SOCIAL_NETWORK_FACEBOOK;
    if (provider == "gamecenter") return SOCIAL_NETWORK_GAMECENTER;
    if (provider == "digits") return SOCIAL_NETWORK_DIGITS;
    return SOCIAL_NETWORK_NONE;
}

User User::fromJson(const util::JSON& json) {
    std::string accountId;
    std::string publicAccountId;
    // A missing or non-String id leaves the string empty.
    if (const std::string* id = stringMember(json, "accountId")) accountId = *id;
    if (const std::string* id = stringMember(json, "publicAccountId")) publicAccountId = *id;
    std::map<std::string, std::string> attributes;
    // Both sfid and personal feed one attribute map; on a name clash the personal value wins
    // because it is read second.
    readAttributes(json, "sfid", attributes);
    readAttributes(json, "personal", attributes);
    std::map<std::string, std::string> socialNetworkAttributes;
    // Social network attributes come only from the object named facebook.
    readAttributes(json, "facebook", socialNetworkAttributes);
    std::vector<ImageAsset> imageAssets = readImageAssets(json);
    std::vector<SocialNetworkInfo> socialNetworks = readSocialNetworks(json);
    // This is read after the social networks because readExternalNetwork copies the avatar and
    // name from them.
    SocialNetworkInfo external = readExternalNetwork(json, socialNetworks);
    return User(std::move(accountId), std::move(publicAccountId), std::move(attributes),
                std::move(socialNetworkAttributes), std::move(socialNetworks), std::move(imageAssets),
                std::move(external));
}

User User::fromJson(const std::string& text) {
    util::JSON json;
    try {
        // Only parse errors are converted, into an Exception with a fixed message that does not
        // include the text.
        json = util::JSON::parse(text);
    } catch (const util::JSON::JSONException&) {
        throw Exception("JSON parse error when parsing user profile");
    }
    return fromJson(json);
}

util::JSON User::toUpdateModel() const {
    util::JSON personal;
    for (const auto& [key, value] : m_record->attributes) {
        // email and isConfirmed never go into the update model.
        if (key == "email" || key == "isConfirmed") continue;
        // personal becomes an Object only once some attribute is kept; with none kept, the model
        // holds a default-constructed util::JSON under personal.
        if (personal.getType() != Type::Object) personal = util::JSON(util::JSON::Members{});
        personal[key] = util::JSON(value);
    }
    util::JSON model(util::JSON::Members{});
    model["personal"] = std::move(personal);
    return model;
}

} // namespace kcs
