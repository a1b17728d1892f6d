/*
 * Builds and sends the device-level login. The constructors store the client's settings in
 * m_parameters. buildAccessParameters turns them, plus device facts and a fresh client signature,
 * into form fields. login posts those fields to the access endpoint while holding the identity
 * lock, and parseAccessResponse turns the answer into the token that setToken stores.
 * createClientSignature derives a signing key from the client secret and a new random salt by
 * repeated SHA-1, then signs the client id with HMAC-SHA1, so the signature and salt change from
 * one login to the next.
 */
#include "identity/KavelDeviceIdentity.h"

#include <algorithm>
#include <cstring>

#include "core/Exception.h"
#include "core/HttpClient.h"
#include "core/Platform.h"
#include "core/Sha1.h"
#include "core/Utils.h"
#include "core/Version.h"
#include "lang/Format.h"
#include "lang/Time.h"
#include "pf/DeviceInfo.h"
#include "pf/UUID.h"
#include "util/BaseN.h"
#include "util/Sha1.h"

namespace kcs {
namespace {

using P = IdentitySessionParameters;

// The longest token lifetime taken from a server (about 31 years), so no expiry overflows.
constexpr int64_t MAX_LIFETIME_SECONDS = 1'000'000'000;

// The signing key is the secret and salt hashed this many times over.
constexpr int SIGNING_KEY_HASHINGS = 32;

// The framework's version number sent with every login (1.6.2 as 0x010602).
constexpr int32_t TESSEL_VERSION_NUMBER = 67074;

// The SDK's version number in decimal: 3.4.0.0 gives 3040000.
std::string sdkVersionNumber() {
    const auto& v = core::sdkVersion;
    const int64_t number = v.getMajor() * 1000000LL + v.getMinor() * 10000LL + v.getPatch() * 100LL + v.getBuild();
    return std::to_string(number);
}

// Wipes a buffer that held key material, in a way the compiler keeps.
void wipe(void* data, size_t size) {
    volatile auto* bytes = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

void wipe(std::string& text) {
    // An empty string skips the wipe because data() has nothing to zero; clear() then empties the
    // string in either case.
    if (!text.empty()) wipe(text.data(), text.size());
    text.clear();
}

} // namespace

IdentityLevel1::IdentityLevel1(const std::string& baseUrl, const std::string& clientId,
                               const std::string& clientVersion, const std::string& clientSecret,
                               const std::string& distributionChannel) {
    m_parameters[P::BASE_URL] = baseUrl;
    m_parameters[P::APPLICATION_ID] = clientId;
    m_parameters[P::CLIENT_VERSION] = clientVersion;
    m_parameters[P::CLIENT_SECRET] = clientSecret;
    // An empty distribution channel falls back to core::getDeviceManufacturer(), so the field is
    // normally present in the login form.
    m_parameters[P::DISTRIBUTION_CHANNEL] = distributionChannel.empty() ? core::getDeviceManufacturer() : distributionChannel;
}

KavelDeviceIdentity::KavelDeviceIdentity(const std::string& baseUrl, const std::string& clientId,
                                         const std::string& clientVersion, const std::string& clientSecret,
                                         const std::string& locale, const std::string& distributionChannel,
                                         const std::string& definition, const std::string& buildId)
    : IdentityLevel1(baseUrl, clientId, clientVersion, clientSecret, distributionChannel) {
    // The locale gets the same fallback, taking core::getLanguage() when empty; definition and
    // build id stay empty when not given and are then left out of the login form.
    m_parameters[P::LOCALE] = locale.empty() ? core::getLanguage() : locale;
    m_parameters[P::DEFINITION] = definition;
    m_parameters[P::BUILD_ID] = buildId;
}

ParameterList KavelDeviceIdentity::buildAccessParameters() {
    // Each call makes a new salt and so a new signature, which means the fields below must be
    // built fresh for every login rather than cached.
    const auto [signature, salt] = core::createClientSignature(m_parameters[P::CLIENT_SECRET], m_parameters[P::APPLICATION_ID]);
    const pf::DeviceInfo device;
    ParameterList parameters;
    addParameter(parameters, "clientId", m_parameters[P::APPLICATION_ID]);
    addParameter(parameters, "clientSignature", signature);
    addParameter(parameters, "clientSalt", salt);
    addParameter(parameters, "clientVersion", m_parameters[P::CLIENT_VERSION]);
    // These fields are added even when their value is empty; only the ones passed through
    // addWhenSet below are dropped when empty.
    addParameter(parameters, "persistentGuid", core::getDeviceId());
    addParameter(parameters, "installationId", core::getAccountUUID());
    addParameter(parameters, "deviceType", device.getModel());
    addParameter(parameters, "os", device.getPlatform());
    addParameter(parameters, "osVersion", device.getOSVersion());
    addParameter(parameters, "sdkVersion", sdkVersionNumber());
    addParameter(parameters, "tesselVersion", std::to_string(TESSEL_VERSION_NUMBER));
    const auto addWhenSet = [&parameters](const char* key, const std::string& value) {
        if (!value.empty()) addParameter(parameters, key, value);
    };
    addWhenSet("distributionChannel", m_parameters[P::DISTRIBUTION_CHANNEL]);
    addWhenSet("locale", m_parameters[P::LOCALE]);
    // An empty UTC offset string leaves the utcOffset field out entirely.
    addWhenSet("utcOffset", core::getUtcOffsetString());
    addWhenSet("definition", m_parameters[P::DEFINITION]);
    addWhenSet("buildId", m_parameters[P::BUILD_ID]);
    return parameters;
}

void KavelDeviceIdentity::login() {
    // The identity lock is recursive, so code already holding it on this thread can call login.
    // Holding it for the whole exchange makes other callers wait for the new token instead of
    // sending a login of their own.
    host::base::RecursiveMutexLock lock(identityLock());
    const ParameterList parameters = buildAccessParameters();
    Request request(m_parameters[P::BASE_URL] + "/identity/2.0/access");
    request.setBody(FormDataBody(parameters));
    // The timeout is read from an atomic once per login, so a change made on another thread takes
    // effect on the next login.
    request.setTimeout(m_loginTimeoutMillis.load());
    const net::HttpResponse response = core::sharedHttpClient().post(request, false);
    // Any status other than 200, including other 2xx codes, throws with the status as the
    // exception's code, and the stored token is left as it was.
    if (response.statusCode != 200) {
        throw Exception(lang::Format("Login level 1 failure: {0}", response.statusCode).toString(),
                        response.statusCode);
    }
    // parseAccessResponse may throw as well, so setToken runs only when a fully parsed, non-empty
    // token pair exists.
    setToken(parseAccessResponse(response.body));
}

IdentityToken parseAccessResponse(const std::string& body) {
    std::string accessToken;
    std::string refreshToken;
    std::string segments;
    int64_t expiresIn = 0;
    // A util::JSON::JSONException from parsing, from these lookups or from the type checks is
    // turned into one Exception message that carries no status code.
    try {
        const util::JSON json = util::JSON::parse(body);
        const util::JSON& access = json.at("accessToken");
        access.checkType(util::JSON::Type::String);
        const util::JSON& refresh = json.at("refreshToken");
        refresh.checkType(util::JSON::Type::String);
        const util::JSON& lifetime = json.at("expiresIn");
        lifetime.checkType(util::JSON::Type::Number);
        accessToken = access.getString();
        refreshToken = refresh.getString();
        // Only the integer part of the number is kept.
        expiresIn = lifetime.getNumber().integer;
        // The segment member is optional; when it is missing or not a String, segments stays
        // empty.
        if (const util::JSON* segment = json.findMemberOfType("segment", util::JSON::Type::String)) {
            segments = segment->getString();
        }
    } catch (const util::JSON::JSONException&) {
        throw Exception("JSON parse error when parsing access response");
    }
    if (refreshToken.empty() || accessToken.empty()) throw Exception("Server responded with empty access token");
    // An expiresIn of zero or less stores 0, which means no expiry. Otherwise the lifetime is
    // capped and added to now: with the clock at 1,800,000,000 and expiresIn 3600, expiresAt is
    // 1,800,003,600, and an expiresIn of 5,000,000,000 counts as 1,000,000,000.
    const int64_t expiresAt =
        expiresIn < 1 ? 0 : lang::getWallClockSeconds() + std::min(expiresIn, MAX_LIFETIME_SECONDS);
    return IdentityToken(std::move(accessToken), std::move(refreshToken), expiresAt, std::move(segments));
}

} // namespace kcs

namespace kcs::core {

std::pair<std::string, std::string> createClientSignature(const std::string& clientSecret,
                                                          const std::string& clientId) {
    // The salt is util::sha1Hex of a freshly generated UUID. It is returned as that text, while
    // the key material appends the bytes util::BaseN<1, 2> decodes from it.
    const std::string salt = util::sha1Hex(pf::UUID().generate());
    std::string keyMaterial = clientSecret + util::BaseN<1, 2>::decode(salt);
    uint8_t key[Sha1::DIGEST_BYTES];
    {
        Sha1 sha1;
        sha1.reset();
        sha1.update(reinterpret_cast<const uint8_t*>(keyMaterial.data()), keyMaterial.size());
        sha1.final();
        sha1.getHash(key);
        // The first hash covers the secret plus the salt bytes, and this loop rehashes the digest
        // 31 more times, SIGNING_KEY_HASHINGS in all; changing either count changes every
        // signature.
        for (int i = 1; i < SIGNING_KEY_HASHINGS; ++i) {
            sha1.reset();
            sha1.update(key, sizeof key);
            sha1.final();
            sha1.getHash(key);
        }
    }
    // Buffers holding secret-derived bytes are zeroed as soon as they are no longer needed: the
    // key material here, and the key right after the HMAC.
    wipe(keyMaterial);
    uint8_t digest[Sha1::DIGEST_BYTES];
    {
        HmacSha1 hmac;
        // The HMAC signs the client id, using the derived key as its key.
        hmac.compute(reinterpret_cast<const uint8_t*>(clientId.data()), clientId.size(), key, sizeof key, digest);
    }
    wipe(key, sizeof key);
    // The pair holds the signature first and the salt second, the order buildAccessParameters
    // unpacks with its structured binding.
    return {util::BaseN<1, 2>::encode(digest, sizeof digest), salt};
}

} // namespace kcs::core
