/*
 * Adds the user layer above a level-1 identity: refresh-token login, the user profile and its
 * avatar images. The profile lives in m_profile under the identity lock and is mirrored as JSON in
 * cloud storage under a key built from the identity's name; the refresh token is mirrored under
 * its own key. Login restores the stored refresh token, makes sure level 1 holds a token,
 * exchanges the refresh token for new tokens and then fetches the profile, which downloads each
 * avatar whose stored hash or file size does not match. Requests get an identity API version
 * chosen by path.
 */
#include "identity/IdentityLevel2.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "core/HttpClient.h"
#include "core/Registry.h"
#include "core/Request.h"
#include "io/AppDataStream.h"
#include "io/FileSystem.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "net/HttpRequest.h"
#include "util/JSON.h"

namespace kcs {
namespace {

const char* const PROFILE_KEY_PREFIX = "CloudUserProfile_";
const char* const AVATAR_KEY_PREFIX = "avatarAsset#";
const char* const AVATAR_FOLDER = "avatarAssets/";
const char* const PROFILE_PARSE_ERROR = "JSON parse error when parsing user profile";
const char* const SAVE_ERROR = "Unable to save file to device";
// The longest file name the file system takes.
constexpr size_t MAX_FILE_NAME_BYTES = 255;
// An error page is quoted in the exception up to this many bytes.
constexpr size_t MAX_QUOTED_BODY_BYTES = 4096;
// An answer this far past the promised size is cut off: an error page is rarely longer, and a
// server that sends more cannot keep the download going.
constexpr int64_t MAX_EXCESS_BYTES = 64 * 1024;

std::string lowerCase(std::string text) {
    // Each char goes through unsigned char, so bytes above 127 never reach tolower as negative
    // values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The profile in `text`, when it is a JSON object.
bool parseProfileObject(const std::string& text, util::JSON& json) {
    // On false, json may still hold a parsed value that is not an object.
    try {
        json = util::JSON::parse(text);
    } catch (const util::JSON::JSONException&) {
        return false;
    }
    return json.getType() == util::JSON::Type::Object;
}

// True when `name` can only be a plain file inside the avatar folder. The empty name passes: it
// names the folder itself, and fails where a file is opened.
bool isPlainFileName(const std::string& name) {
    // Example: "a.png" passes; "..", "x/y" and a 256-byte name fail.
    if (name == "." || name == "..") return false;
    if (name.size() > MAX_FILE_NAME_BYTES) return false;
    return name.find('\0') == std::string::npos && name.find('/') == std::string::npos;
}

} // namespace

IdentityRequest::IdentityRequest(const std::string& path) : ServiceRequest("identity", versionForPath(path), path) {}

std::string IdentityRequest::versionForPath(const std::string& path) {
    const std::string lower = lowerCase(path);
    // Only these four paths, compared case-insensitively, use 3.0; "Refresh" gets 3.0 and any
    // other path 2.0.
    const bool current = lower == "sfid/login" || lower == "guest/upgrade" || lower == "profile/own" || lower == "refresh";
    return current ? "3.0" : "2.0";
}

IdentityLevel2::IdentityLevel2(std::shared_ptr<IdentityBase> level1) : m_level1(std::move(level1)) {
    const std::string cached = getCachedProfile();
    if (cached.empty()) return;
    util::JSON json;
    if (!parseProfileObject(cached, json)) {
        // A damaged copy must not keep the application from starting: it is dropped.
        LANG_LOG("", lang::log::WARNING, "Stored user profile is not a JSON object; starting with an empty profile");
        core::setCloudValue(profileKey(), "");
        return;
    }
    m_profile = User::fromJson(json);
}

IdentityLevel2::~IdentityLevel2() = default;

std::string IdentityLevel2::profileKey() {
    host::base::RecursiveMutexLock lock(identityLock());
    return PROFILE_KEY_PREFIX + m_name;
}

std::string IdentityLevel2::getAccountId() {
    host::base::RecursiveMutexLock lock(identityLock());
    return m_profile.getAccountId();
}

std::string IdentityLevel2::getPublicAccountId() {
    host::base::RecursiveMutexLock lock(identityLock());
    return m_profile.getPublicAccountId();
}

const IdentitySessionParameters& IdentityLevel2::getSessionParameters() {
    return m_level1->getSessionParameters();
}

User IdentityLevel2::getUser() {
    host::base::RecursiveMutexLock lock(identityLock());
    return m_profile;
}

void IdentityLevel2::setUser(const User& user) {
    // The copy is made before locking, so the lock is held only for the swap.
    User copy = user;
    host::base::RecursiveMutexLock lock(identityLock());
    m_profile.swap(copy);
}

void IdentityLevel2::setName(const std::string& name) {
    host::base::RecursiveMutexLock lock(identityLock());
    m_name = name;
}

std::string IdentityLevel2::getName() {
    host::base::RecursiveMutexLock lock(identityLock());
    return m_name;
}

std::string IdentityLevel2::getCachedProfile() {
    return core::getCloudValue(profileKey());
}

std::shared_ptr<IdentityLevel1> IdentityLevel2::getLevel1Identity() {
    return std::dynamic_pointer_cast<IdentityLevel1>(m_level1);
}

void IdentityLevel2::setToken(const IdentityToken& token) {
    host::base::RecursiveMutexLock lock(identityLock());
    IdentityBase::setToken(token);
    // The refresh token's stored copy is updated under the same lock as the record.
    core::setCloudValue(getRefreshTokenKey(), getStoredRefreshToken());
}

// Only KavelLoginRequiredException falls back to level 1, and only when asked; other failures
// propagate.
std::string IdentityLevel2::getValidAccessToken(bool useLevel1Fallback) {
    try {
        return IdentityBase::getValidAccessToken(false);
    } catch (const KavelLoginRequiredException&) {
        if (!useLevel1Fallback) throw;
    }
    return m_level1->getValidAccessToken(false);
}

void IdentityLevel2::logout() {
    host::base::RecursiveMutexLock lock(identityLock());
    IdentityBase::logout();
    // Level 1 is logged out as well, and both stored copies are blanked under the lock.
    if (m_level1) m_level1->logout();
    core::setCloudValue(getRefreshTokenKey(), "");
    clearProfile();
}

void IdentityLevel2::clearProfile() {
    host::base::RecursiveMutexLock lock(identityLock());
    m_profile = User();
    core::setCloudValue(profileKey(), "");
}

// The stored refresh token seeds the record, and level 1 must hold a valid token first. A 403
// while refreshing forgets the stored token and falls through to automaticLogin; any other
// Exception propagates. Without a stored token, automaticLogin is the only path.
void IdentityLevel2::login() {
    host::base::RecursiveMutexLock lock(identityLock());
    const std::string stored = core::getCloudValue(getRefreshTokenKey());
    setTokenRecord(IdentityToken(stored, ""));
    m_level1->getValidAccessToken(false);
    if (!stored.empty()) {
        try {
            const IdentityToken token = refreshTokens(stored);
            // The profile is fetched with the new access token before setToken, so a failed fetch
            // leaves a record that holds only the stored refresh token.
            if (!token.getAccessToken().empty()) fetchProfileWithToken(token.getAccessToken());
            setToken(token);
            return;
        } catch (const Exception& e) {
            if (e.getCode() != 403) throw;
            core::setCloudValue(getRefreshTokenKey(), "");
        }
    }
    automaticLogin();
}

IdentityToken IdentityLevel2::refreshTokens(const std::string& refreshToken) {
    // Level 1 logs in only when it has no access token; its refresh token goes in the form beside
    // this one.
    if (!m_level1->hasAccessToken()) m_level1->login();
    IdentityRequest request("refresh");
    ParameterList form;
    addParameter(form, "level1RefreshToken", m_level1->getRefreshToken());
    addParameter(form, "refreshToken", refreshToken);
    request.setBody(FormDataBody(form));
    request.setTimeout(requestTimeoutMillis());
    HttpCloudClient client(core::sharedHttpClient());
    // The request is sent under level 1's credentials, not this identity's.
    const net::HttpResponse response = client.post(*m_level1, request, false);
    return parseAccessResponse(response.body);
}

void IdentityLevel2::fetchProfile() {
    fetchProfileWithToken(getValidAccessToken(false));
}

void IdentityLevel2::fetchProfileWithToken(const std::string& accessToken) {
    Request request = IdentityRequest("profile/own").createRequest(*this);
    request.addHeader("X-Access-Token: " + accessToken);
    request.setTimeout(requestTimeoutMillis());
    const net::HttpResponse response = core::sharedHttpClient().get(request, false);
    if (response.statusCode != 200) throw Exception("Failed to fetch user profile", response.statusCode);
    // Parsed before anything is stored, so a bad answer leaves the profile and its copy as they were.
    util::JSON json;
    // A body that is not a JSON object throws before the cached copy is overwritten.
    if (!parseProfileObject(response.body, json)) throw Exception(PROFILE_PARSE_ERROR);
    core::setCloudValue(profileKey(), json.toString());
    setUser(User::fromJson(json));
    fetchAvatarAssets();
}

void IdentityLevel2::updateProfile(const User& user) {
    IdentityRequest request("profile/own");
    ParameterList form;
    addParameter(form, "model", user.toUpdateModel().toString());
    request.setBody(FormDataBody(form));
    request.setTimeout(requestTimeoutMillis());
    HttpCloudClient client(core::sharedHttpClient());
    const net::HttpResponse response = client.post(*this, request, false);
    // The reply goes straight into the user; unlike fetchProfileWithToken, the cached copy is not
    // updated.
    setUser(User::fromJson(response.body));
    fetchAvatarAssets();
}

void IdentityLevel2::fetchAvatarAssets() {
    // Works on a copy of the assets taken under the lock. The file name is the URL's last segment:
    // ".../img/a_64.png" becomes avatarAssets/a_64.png, and a URL without a slash gives the empty
    // name. A refused name aborts the loop with SAVE_ERROR, leaving later assets unfetched.
    const std::vector<User::ImageAsset> assets = getUser().getImageAssets();
    for (const User::ImageAsset& asset : assets) {
        const size_t slash = asset.url.rfind('/');
        const std::string name = slash == std::string::npos ? "" : asset.url.substr(slash + 1);
        if (!isPlainFileName(name)) {
            LANG_LOG("", lang::log::WARNING, "Unable to save file to device: %s", "refused file name");
            throw Exception(SAVE_ERROR);
        }
        const std::string relativePath = AVATAR_FOLDER + name;
        const std::string localPath = io::AppDataFileSystem::getRootPath() + "/" + relativePath;
        const std::string storedHash = core::getCloudValue(AVATAR_KEY_PREFIX + name);
        // An asset is skipped only when its stored hash matches and the local file opens with
        // exactly sizeBytes available; anything else is downloaded again.
        if (!storedHash.empty() && storedHash == asset.hash) {
            try {
                io::AppDataInputStream input(relativePath);
                {
                    host::base::RecursiveMutexLock lock(identityLock());
                    // The path is set before the size check; when the check fails, the download
                    // below sets it again.
                    m_profile.setImagePath(asset.dimension, localPath);
                }
                if (static_cast<int64_t>(input.available()) == asset.sizeBytes) continue;
            } catch (const lang::Exception& e) {
                LANG_LOG("", lang::log::WARNING,
                         "Unable to open local file while it was supposed to exist: Failed to open file %s : %s ",
                         localPath.c_str(), e.what());
            }
        }
        downloadAvatar(asset, relativePath);
        // The hash is recorded only after a download passed every check.
        core::setCloudValue(AVATAR_KEY_PREFIX + name, asset.hash);
        host::base::RecursiveMutexLock lock(identityLock());
        m_profile.setImagePath(asset.dimension, localPath);
    }
}

void IdentityLevel2::downloadAvatar(const User::ImageAsset& asset, const std::string& relativePath) {
    lang::Ptr<io::OutputStream> stream;
    try {
        stream = io::AppDataFileSystem::openOutputStream(relativePath, true);
    } catch (const lang::Exception& e) {
        LANG_LOG("", lang::log::WARNING, "Unable to save file to device: %s", e.what());
        throw Exception(SAVE_ERROR);
    }
    // Until every check has passed the bytes sit in the stream's temporary file; a failure discards
    // it, so the previous file stays.
    auto discard = [&stream] {
        if (auto* file = dynamic_cast<io::AppDataOutputStream*>(stream.get())) file->discard();
        stream = nullptr;
    };
    // received counts every byte offered, including those not written once the answer runs over;
    // quoted keeps the first bytes for an error message.
    int64_t received = 0;
    bool oversize = false;
    std::string writeError;
    std::string quoted;
    net::HttpRequest http;
    http.setTimeout(requestTimeoutMillis());
    http.setOnReceive([&](const void* data, size_t size) -> size_t {
        if (quoted.size() < MAX_QUOTED_BODY_BYTES) {
            quoted.append(static_cast<const char*>(data), std::min(size, MAX_QUOTED_BODY_BYTES - quoted.size()));
        }
        // Example: sizeBytes 1000, chunks of 800 and 800. The second chunk makes received 1600,
        // 600 past the promise, within MAX_EXCESS_BYTES, so it is accepted but not written, and
        // the final status decides the error.
        if (oversize || received + static_cast<int64_t>(size) > asset.sizeBytes) {
            // More than promised: nothing more reaches the disk. An error page is read on (its
            // status comes with the end of the answer), anything longer is cut off.
            oversize = true;
            received += static_cast<int64_t>(size);
            // Returning 0 ends the transfer; the resulting transfer error with oversize set is
            // treated as a cut-off below.
            return received - asset.sizeBytes > MAX_EXCESS_BYTES ? 0 : size;
        }
        try {
            stream->write(data, static_cast<uint32_t>(size));
        } catch (const lang::Exception& e) {
            writeError = e.what();
            return 0;
        }
        received += static_cast<int64_t>(size);
        return size;
    });
    net::HttpResponse response;
    std::string transferError;
    try {
        response = http.get(asset.url);
    } catch (const lang::Exception& e) {
        transferError = e.what();
    }
    // The checks run in order: cut-off, then write or transfer failure, then status, then size,
    // each discarding the partial file.
    if (oversize && !transferError.empty()) { // cut off
        discard();
        throw Exception("Incorrect filesize");
    }
    if (!writeError.empty() || !transferError.empty()) {
        discard();
        LANG_LOG("", lang::log::WARNING, "Unable to save file to device: %s",
                 (writeError.empty() ? transferError : writeError).c_str());
        throw Exception(SAVE_ERROR);
    }
    if (response.statusCode != 200) {
        discard();
        throw Exception("Unable to load resource " + asset.url + " : " + quoted, response.statusCode);
    }
    // Catches both a short answer and an over-long one that still ended with 200.
    if (received != asset.sizeBytes) {
        discard();
        throw Exception("Incorrect filesize");
    }
    stream = nullptr; // the file takes its name
}

} // namespace kcs
