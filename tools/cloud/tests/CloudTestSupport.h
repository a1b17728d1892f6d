/*
 * Helpers shared by the cloud server tests: fixed signature vectors, gzip compression, and a
 * client-side signer built apart from the server's. It also builds login bodies and form
 * encodings, and provides the CloudTest fixture. The fixture starts a CloudServer on the defaults
 * plus app1, with an httplib client. login() chains accessParameters, signClient, loginBody and
 * postJson. The server's clock reads m_nowMillis, so a test moves time by storing into that field.
 */
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cloud/CloudServer.h"

namespace cloud::test {

using nlohmann::json;

// The published vectors of the two signatures.
constexpr const char* VECTOR_SECRET = "0123456789ABCDEF0123456789ABCDEF";
// The salt is 40 hex digits, which signClient decodes pairwise into 20 raw bytes.
constexpr const char* VECTOR_SALT = "00112233445566778899AABBCCDDEEFF00112233";
constexpr const char* VECTOR_CLIENT_ID = "app1";
// The signature is 40 uppercase hex digits, the length hexUpper gives for a 20-byte HMAC-SHA1.
constexpr const char* VECTOR_SIGNATURE = "47430FD437133EF8D0EDF364BFC9DB1CF0432DC7";
constexpr const char* VECTOR_TIME_SECRET = "abcdefghijklmnopqrst";
constexpr uint64_t VECTOR_TIME = 1500000000;
constexpr const char* VECTOR_TIME_SIGNATURE = "2yoDVHuOxVvJ6pGPdN9EcFbgFs2srGM6BxXRrMiihyM";

// `bytes` gzip-compressed at level 9.
inline std::string gzipped(const std::string& bytes) {
    z_stream stream{};
    // A windowBits of 31 (15 + 16) asks zlib for a gzip header and trailer around a 32 KiB-window
    // deflate stream, and memLevel is 8.
    deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized from deflateBound, plus slack, so a single deflate call with Z_FINISH
    // can write the whole stream; it is then trimmed to total_out.
    std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The client's side of the signatures, written apart from the server's.
inline std::string hexUpper(const unsigned char* bytes, size_t size) {
    std::string out;
    char digits[3];
    for (size_t i = 0; i < size; ++i) {
        // Each byte becomes two uppercase digits, so 0x0A gives "0A"; the three-char buffer holds
        // both digits and the terminator.
        std::snprintf(digits, sizeof(digits), "%02X", bytes[i]);
        out += digits;
    }
    return out;
}

inline std::string signClient(const std::string& secret, const std::string& clientId, const std::string& saltHex) {
    std::string material = secret;
    // The salt's hex pairs become raw bytes appended after the secret, so "0011..." adds the bytes
    // 0x00, 0x11 and so on.
    for (size_t i = 0; i < saltHex.size(); i += 2) {
        material += static_cast<char>(std::stoi(saltHex.substr(i, 2), nullptr, 16));
    }
    unsigned char key[SHA_DIGEST_LENGTH];
    // The key is SHA-1 of secret plus salt, then rehashed in place for 31 more rounds, 32 hashes
    // in all over the 20-byte digest.
    SHA1(reinterpret_cast<const unsigned char*>(material.data()), material.size(), key);
    for (int round = 1; round < 32; ++round) SHA1(key, sizeof(key), key);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macSize = 0;
    // HMAC-SHA1 keyed by the derived key signs only clientId; macSize comes back as 20.
    HMAC(EVP_sha1(), key, sizeof(key), reinterpret_cast<const unsigned char*>(clientId.data()), clientId.size(),
         mac, &macSize);
    return hexUpper(mac, macSize);
}

// The access parameters of a login by `appId`, signed with `secret`, in the order the client sends.
inline std::vector<std::pair<std::string, std::string>> accessParameters(const std::string& appId,
                                                                         const std::string& secret,
                                                                         const std::string& installationId,
                                                                         const std::string& salt = VECTOR_SALT) {
    // Only clientId, clientSignature, clientSalt and installationId vary; every other parameter is
    // fixed.
    return {
        {"clientId", appId},
        {"clientSignature", signClient(secret, appId, salt)},
        {"clientSalt", salt},
        {"clientVersion", "1.0"},
        {"persistentGuid", "device-1"},
        {"installationId", installationId},
        {"deviceType", "Linux"},
        {"os", "iOS"},
        {"osVersion", "12.0"},
        {"sdkVersion", "3040000"},
        {"tesselVersion", "67074"},
        {"distributionChannel", "Apple"},
        {"locale", "en"},
        {"utcOffset", "3600"},
    };
}

// A null refreshToken still yields {"refresh":{"token":null}}, so the member is always present.
inline json loginBody(const std::vector<std::pair<std::string, std::string>>& access, const json& refreshToken) {
    json accessObject = json::object();
    for (const auto& [key, value] : access) accessObject[key] = value;
    return json{{"access", accessObject}, {"refresh", {{"token", refreshToken}}}};
}

// Percent-encodes every byte but the unreserved ones, as the client does.
inline std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    auto encode = [](const std::string& text) {
        std::string out;
        char escape[4];
        for (unsigned char c : text) {
            // Only letters, digits and "-._~" pass through, so a space becomes %20, not "+", and
            // each byte of a multibyte character is escaped separately.
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                std::snprintf(escape, sizeof(escape), "%%%02X", c);
                out += escape;
            }
        }
        return out;
    };
    std::string body;
    // Pairs are joined with "&" in the given order; for example a=1 and b="x y" give
    // "a=1&b=x%20y".
    for (const auto& [key, value] : pairs) body += (body.empty() ? "" : "&") + encode(key) + "=" + encode(value);
    return body;
}

// A server on the default data plus an app of the vectors, with a clock the test moves.
class CloudTest : public ::testing::Test {
protected:
    // The test clock's starting value, in milliseconds.
    static constexpr int64_t START_MILLIS = 1700000000000;

    // Each test gets a fresh server on testData(), so scripts, requests and users from one test
    // never reach the next.
    void SetUp() override { startServer(testData()); }
    void TearDown() override {
        if (m_server) m_server->stop();
    }

    static CloudData testData() {
        CloudData data = CloudData::defaults();
        // app1 carries one config value of each ConfigValue kind, segments {1, 7} and a
        // 3600-second lifetime, and sits after the default app, so both can log in.
        App app{"app1", VECTOR_SECRET, {{"flag", true}, {"count", int64_t{12}}, {"ratio", 2.75}, {"name", std::string("x")}},
                {1, 7}, 3600};
        data.apps.push_back(app);
        return data;
    }

    void startServer(CloudData data) {
        // The old server stops before its replacement starts, so a second startServer in one test
        // never leaves two servers running.
        if (m_server) m_server->stop();
        m_server = std::make_unique<CloudServer>(std::move(data));
        // Server threads call this clock, so it reads the atomic m_nowMillis; a test moves time by
        // storing a new value.
        m_server->setClock([this] { return m_nowMillis.load(); });
        std::string error;
        // On failure the ASSERT returns from startServer only, so the test fails and m_client is
        // not replaced.
        ASSERT_TRUE(m_server->start(error)) << error;
        m_client = std::make_unique<httplib::Client>(m_server->baseUrl());
        m_client->set_read_timeout(20, 0);
    }

    httplib::Result postJson(const std::string& path, const json& body, const httplib::Headers& headers = {}) {
        return m_client->Post(path.c_str(), headers, body.dump(), "application/json");
    }

    // A session login of app1 from `installationId`; the answer's JSON (null when not 200).
    json login(const std::string& installationId, const json& refreshToken = nullptr, int* status = nullptr) {
        auto result = postJson("/session/1/apps/app1/sessions",
                               loginBody(accessParameters("app1", VECTOR_SECRET, installationId), refreshToken));
        // The status is -1 when no response arrived at all.
        if (status) *status = result ? result->status : -1;
        if (!result || result->status != 200) return nullptr;
        return json::parse(result->body);
    }

    std::string accessToken(const std::string& installationId = "install-1") {
        json answer = login(installationId);
        // The token is empty when the login did not answer 200.
        return answer.is_null() ? "" : answer["userAuth"]["accessToken"].get<std::string>();
    }

    static httplib::Headers tokenHeader(const std::string& token) { return {{"X-Access-Token", token}}; }

    std::atomic<int64_t> m_nowMillis{START_MILLIS};
    std::unique_ptr<CloudServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

} // namespace cloud::test
