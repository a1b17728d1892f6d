#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/HttpClient.h"
#include "core/IdentitySession.h"
#include "core/Request.h"
#include "host/base/ThreadAnnotations.h"
#include "util/JSON.h"

// A session that signs in at the loopback cloud the way the identity does, for the services'
// tests until the identity itself can be used there.
namespace kcs::standin {

// The default app of the loopback cloud and its test secret.
constexpr const char* APP_ID = "Zibbstv";
constexpr const char* APP_SECRET = "0123456789ABCDEF0123456789ABCDEF";

// The client signature of a login: HMAC-SHA1 of the client id under the key made by hashing the
// secret and the salt's bytes with SHA-1, 32 times in all; as upper-case hex. Written apart from
// the cloud's own.
inline std::string clientSignature(const std::string& secret, const std::string& clientId,
                                   const std::string& saltHex) {
    std::string material = secret;
    for (size_t i = 0; i + 1 < saltHex.size(); i += 2) {
        material += static_cast<char>(std::stoi(saltHex.substr(i, 2), nullptr, 16));
    }
    unsigned char key[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(material.data()), material.size(), key);
    for (int round = 1; round < 32; ++round) SHA1(key, sizeof(key), key);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macSize = 0;
    HMAC(EVP_sha1(), key, sizeof(key), reinterpret_cast<const unsigned char*>(clientId.data()), clientId.size(), mac,
         &macSize);
    std::string hex;
    char digits[3];
    for (unsigned int i = 0; i < macSize; ++i) {
        std::snprintf(digits, sizeof(digits), "%02X", mac[i]);
        hex += digits;
    }
    return hex;
}

// A session of the loopback cloud's app. It signs in on `login()` and, when its refresh hook meets
// a 401 for the token it still holds, signs in again. Thread-safe.
class StandInSession : public IdentitySessionBase {
public:
    StandInSession(const std::string& baseUrl, const std::string& appId, const std::string& secret) {
        m_parameters[IdentitySessionParameters::BASE_URL] = baseUrl;
        m_parameters[IdentitySessionParameters::APPLICATION_ID] = appId;
        m_parameters[IdentitySessionParameters::CLIENT_SECRET] = secret;
    }

    std::vector<std::string> getAuthHeaders() override {
        host::base::MutexLock lock(m_mutex);
        return {"X-Access-Token: " + m_token, "Kavel-Sgs: 1"};
    }
    std::string getAccessToken() override {
        host::base::MutexLock lock(m_mutex);
        return m_token;
    }
    const IdentitySessionParameters& getSessionParameters() override { return m_parameters; }

    // Signs in (blocking); false when the cloud refuses.
    bool login() {
        std::optional<std::string> token = signIn();
        if (!token) return false;
        host::base::MutexLock lock(m_mutex);
        storeLocked(*token);
        return true;
    }

    int logins() const { return m_logins; }

    // The hook that signs this kind in again after a 401, installed while the handle lives.
    static core::SessionRefreshHookHandle installHook() {
        return core::addSessionRefreshHook([](IdentitySessionBase& session, const std::vector<std::string>& lines) {
            auto* standIn = dynamic_cast<StandInSession*>(&session);
            if (!standIn) return core::SessionRefresh::NOT_MY_KIND;
            host::base::MutexLock lock(standIn->m_mutex);
            const std::string rejected = "X-Access-Token: " + standIn->m_token;
            if (std::find(lines.begin(), lines.end(), rejected) == lines.end()) return core::SessionRefresh::RESEND;
            std::optional<std::string> token = standIn->signIn();
            if (!token) return core::SessionRefresh::DONT_RESEND;
            standIn->storeLocked(*token);
            return core::SessionRefresh::RESEND;
        });
    }

    // For scripted answers, which need no real sign-in.
    void setToken(const std::string& token) {
        host::base::MutexLock lock(m_mutex);
        m_token = token;
    }

private:
    // Asks the cloud for a new access token (blocking); none when it refuses.
    std::optional<std::string> signIn() {
        const std::string salt = "00112233445566778899AABBCCDDEEFF00112233";
        const std::string& appId = m_parameters[IdentitySessionParameters::APPLICATION_ID];
        util::JSON access{util::JSON::Members{}};
        const std::vector<std::pair<std::string, std::string>> pairs = {
            {"clientId", appId},
            {"clientSignature", clientSignature(m_parameters[IdentitySessionParameters::CLIENT_SECRET], appId, salt)},
            {"clientSalt", salt},
            {"clientVersion", "1.0"},
            {"persistentGuid", "device-1"},
            {"installationId", "install-1"},
            {"deviceType", "Linux"},
            {"os", "iOS"},
            {"osVersion", "12.0"},
            {"sdkVersion", "3040000"},
            {"tesselVersion", "67074"},
        };
        for (const auto& [key, value] : pairs) access.insert(key, util::JSON(value));
        util::JSON refresh{util::JSON::Members{}};
        refresh.insert("token", util::JSON());
        util::JSON body{util::JSON::Members{}};
        body.insert("access", access);
        body.insert("refresh", refresh);

        Request request(m_parameters[IdentitySessionParameters::BASE_URL] + "/session/1/apps/" + appId + "/sessions");
        request.setBody(JsonBody(body));
        HttpClient client;
        const net::HttpResponse answer = client.post(request, false);
        if (answer.statusCode != 200) return std::nullopt;
        return util::JSON::parse(answer.body).at("userAuth").at("accessToken").getString();
    }
    void storeLocked(const std::string& token) TESSEL_REQUIRES(m_mutex) {
        m_token = token;
        ++m_logins;
    }

    host::base::Mutex m_mutex;
    IdentitySessionParameters m_parameters;
    std::string m_token TESSEL_GUARDED_BY(m_mutex);
    std::atomic<int> m_logins{0};
};

} // namespace kcs::standin
