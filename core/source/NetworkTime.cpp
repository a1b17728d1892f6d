#include "core/NetworkTime.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "core/AsyncServiceBase.h"
#include "core/IdentitySession.h"
#include "core/ServiceRequest.h"
#include "core/Sha256.h"
#include "core/detail/ServerTimeAnswer.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Time.h"
#include "util/BaseN.h"
#include "util/JSON.h"

namespace kcs {
namespace core::detail {
namespace {

// The client secret is padded with "=" to this many characters to make the signing key.
constexpr size_t SERVER_TIME_KEY_LENGTH = 32;

} // namespace

std::string serverTimeKey(const std::string& clientSecret) {
    std::string key = clientSecret;
    if (key.size() < SERVER_TIME_KEY_LENGTH) key.append(SERVER_TIME_KEY_LENGTH - key.size(), '=');
    return key;
}

ServerTimeCheck checkServerTimeAnswer(const std::string& key, const std::string& body) {
    ServerTimeCheck check;
    try {
        const util::JSON answer = util::JSON::parse(body);
        const uint64_t time = static_cast<uint64_t>(answer.at("time").getNumber().integer);
        const std::string& signature = answer.at("signature").getString();
        std::string expected = util::BaseN<3, 4>::encode(hmacSha256(key, std::to_string(time)));
        while (!expected.empty() && expected.back() == '=') expected.pop_back();
        if (expected == signature) {
            check.status = 0;
            check.timeSeconds = time;
        } else {
            check.status = 400;
            check.message = "Signature didn't match";
        }
    } catch (const std::exception& e) {
        check.status = 500;
        check.message = e.what();
    }
    return check;
}

} // namespace core::detail

// The service behind the facade. Thread-safe: the two stored times change together under
// m_timeLock; getTime reads them there too.
class NetworkTime::Impl : public core::AsyncServiceBase {
public:
    using TimeCallback = std::function<void(unsigned long long)>;
    using ErrorCallback = std::function<void(int, const std::string&)>;

    explicit Impl(std::shared_ptr<IdentitySessionBase> session)
        : AsyncServiceBase(false), m_session(std::move(session)), m_key(core::detail::serverTimeKey(secretOf(m_session))) {}
    void sync(const TimeCallback& onTime, const ErrorCallback& onError) {
        const std::string appId =
            m_session ? m_session->getSessionParameters()[IdentitySessionParameters::APPLICATION_ID] : std::string();
        const ServiceRequest request("session", "1", "apps/" + appId + "/time");
        // The answer runs on the delivery thread, which stops before the members go.
        // A refusal runs on the event thread through this service's own guard.
        httpGet(
            m_session, request, [this, onTime, onError](net::HttpResponse response) { onAnswer(response, onTime, onError); },
            [this, onError](const net::HttpError&& error) { postError(onError, 500, error.message); }, false);
    }

    unsigned long long getTime() const {
        const int64_t uptimeMillis = lang::getUptimeMillis();
        host::base::MutexLock lock(m_timeLock);
        if (m_serverTimeMs == 0) return 0;
        return (m_serverTimeMs + static_cast<uint64_t>(uptimeMillis) - m_syncUptimeMs) / 1000;
    }

private:
    static std::string secretOf(const std::shared_ptr<IdentitySessionBase>& session) {
        return session ? session->getSessionParameters()[IdentitySessionParameters::CLIENT_SECRET] : std::string();
    }

    // On the delivery thread; the status is not looked at: a validly signed time is authentic
    // whatever the status.
    void onAnswer(const net::HttpResponse& response, const TimeCallback& onTime, const ErrorCallback& onError) {
        const core::detail::ServerTimeCheck check = core::detail::checkServerTimeAnswer(m_key, response.body);
        if (check.status != 0) return postError(onError, check.status, check.message);
        {
            host::base::MutexLock lock(m_timeLock);
            m_serverTimeMs = check.timeSeconds * 1000; // wraps, as the stored form has always done
            m_syncUptimeMs = static_cast<uint64_t>(lang::getUptimeMillis());
        }
        if (onTime) postEvent([onTime, time = check.timeSeconds] { onTime(time); });
    }

    void postError(const ErrorCallback& onError, int code, const std::string& message) {
        if (onError) postEvent([onError, code, message] { onError(code, message); });
    }

    const std::shared_ptr<IdentitySessionBase> m_session;
    mutable host::base::Mutex m_timeLock;
    uint64_t m_serverTimeMs TESSEL_GUARDED_BY(m_timeLock) = 0; // 0 until an answer is accepted
    uint64_t m_syncUptimeMs TESSEL_GUARDED_BY(m_timeLock) = 0;
    const std::string m_key;
    // Last: destroyed first, so no answer reaches the members above while they go.
    core::ServiceLifetime m_lifetime{*this};
};

NetworkTime::NetworkTime(std::shared_ptr<IdentitySessionBase> session)
    : m_impl(std::make_unique<Impl>(std::move(session))) {}

NetworkTime::~NetworkTime() = default;

void NetworkTime::sync(const std::function<void(unsigned long long)>& onTime,
                       const std::function<void(int, const std::string&)>& onError) {
    m_impl->sync(onTime, onError);
}

unsigned long long NetworkTime::getTime() const {
    return m_impl->getTime();
}

} // namespace kcs
