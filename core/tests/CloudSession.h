#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeSession.h"
#include "JobSync.h"
#include "cloud/CloudServer.h"
#include "core/AsyncServiceBase.h"
#include "core/Exception.h"
#include "lang/event/EventProcessor.h"
#include "core/IdentitySession.h"
#include "host/base/ThreadAnnotations.h"

// A scripted identity session and the loopback cloud, for the clients' tests.
namespace kcs::testcloud {

// Every token the fake hands out starts with this text, so a test can scan the logs for it.
constexpr const char* TOKEN_SENTINEL = "sentinel-token-";

// A session with a scripted token and segments that answers a 401 the way the identity does:
// under its own lock it logs in only while its stored token is still the one the rejected request
// carried, else it just asks for the resend. A login counts, may be held until released, and may
// throw. Thread-safe.
class FakeIdentity : public IdentitySessionBase {
public:
    explicit FakeIdentity(const std::string& baseUrl) {
        m_parameters[IdentitySessionParameters::BASE_URL] = baseUrl;
        m_parameters[IdentitySessionParameters::APPLICATION_ID] = "app1";
        m_parameters[IdentitySessionParameters::CLIENT_SECRET] = "secret";
    }
    static std::shared_ptr<FakeIdentity> make(const std::string& baseUrl) {
        return std::make_shared<FakeIdentity>(baseUrl);
    }

    std::vector<std::string> getAuthHeaders() override {
        host::base::MutexLock lock(m_mutex);
        return {"X-Access-Token: " + m_token, "Kavel-Sgs: " + m_segments};
    }
    std::string getAccessToken() override {
        ++m_tokenReads;
        if (jobsync::Gate* gate = m_tokenReadGate.load()) gate->wait();
        host::base::MutexLock lock(m_mutex);
        return m_token;
    }
    const IdentitySessionParameters& getSessionParameters() override { return m_parameters; }

    void setToken(const std::string& token) {
        host::base::MutexLock lock(m_mutex);
        m_token = token;
    }
    void setSegments(const std::string& segments) {
        host::base::MutexLock lock(m_mutex);
        m_segments = segments;
    }
    // A 401 is answered with "don't resend".
    void refuseRefresh() { m_refuse = true; }
    // Logins throw kcs::Exception.
    void failLogins() { m_failLogins = true; }
    // Logins wait for `gate` before they take their new token.
    void holdLogins(jobsync::Gate* gate) { m_loginGate = gate; }
    // Token reads wait for `gate` first.
    void holdTokenReads(jobsync::Gate* gate) { m_tokenReadGate = gate; }

    int logins() const { return m_logins; }
    int tokenReads() const { return m_tokenReads; }
    std::string token() {
        host::base::MutexLock lock(m_mutex);
        return m_token;
    }

    // The hook's answer for this session.
    core::SessionRefresh onUnauthorized(const std::vector<std::string>& rejectedLines) {
        host::base::MutexLock lock(m_mutex);
        if (m_refuse) return core::SessionRefresh::DONT_RESEND;
        const std::string rejected = "X-Access-Token: " + m_token;
        if (std::find(rejectedLines.begin(), rejectedLines.end(), rejected) == rejectedLines.end()) {
            return core::SessionRefresh::RESEND; // another 401 has logged in already
        }
        ++m_logins;
        if (jobsync::Gate* gate = m_loginGate.load()) gate->wait();
        if (m_failLogins) throw Exception("Login failed: scripted", 403);
        m_token = TOKEN_SENTINEL + std::to_string(m_logins + 1);
        return core::SessionRefresh::RESEND;
    }

    // The fake's refresh hook, installed while the handle lives.
    static core::SessionRefreshHookHandle installHook() {
        return core::addSessionRefreshHook([](IdentitySessionBase& session, const std::vector<std::string>& lines) {
            auto* fake = dynamic_cast<FakeIdentity*>(&session);
            return fake ? fake->onUnauthorized(lines) : core::SessionRefresh::NOT_MY_KIND;
        });
    }

private:
    host::base::Mutex m_mutex;
    IdentitySessionParameters m_parameters;
    std::string m_token TESSEL_GUARDED_BY(m_mutex) = std::string(TOKEN_SENTINEL) + "1";
    std::string m_segments TESSEL_GUARDED_BY(m_mutex) = "seg-a, seg-b";
    std::atomic<bool> m_refuse{false};
    std::atomic<bool> m_failLogins{false};
    std::atomic<jobsync::Gate*> m_loginGate{nullptr};
    std::atomic<jobsync::Gate*> m_tokenReadGate{nullptr};
    std::atomic<int> m_logins{0};
    std::atomic<int> m_tokenReads{0};
};

// A session of a kind no hook knows.
class ForeignSession : public coretest::FakeSession {
public:
    explicit ForeignSession(const std::string& baseUrl) : FakeSession(baseUrl, "foreign", "") {}
};

// Takes one request on 127.0.0.1 as raw text, since the cloud's HTTP library drops fields with
// empty values before its record sees them, and answers 200 with an empty body. Waits are bounded.
class RawCapture {
public:
    RawCapture() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(m_listener, 4) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "no loopback listener";
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serveOne(); });
    }
    ~RawCapture() {
        m_thread.join();
        close(m_listener);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The request's head (request line and fields), once it has been answered.
    std::string head() {
        if (!m_answered.wait()) return "";
        return m_head;
    }

private:
    void serveOne() {
        pollfd waiting{m_listener, POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1) return m_answered.open();
        int connection = accept(m_listener, nullptr, nullptr);
        std::string text;
        char buffer[4096];
        while (text.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{connection, POLLIN, 0};
            if (poll(&readable, 1, 10000) != 1) break;
            ssize_t n = recv(connection, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        m_head = text.substr(0, text.find("\r\n\r\n") + 2);
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send(connection, answer, sizeof(answer) - 1, MSG_NOSIGNAL);
        close(connection);
        m_answered.open();
    }

    int m_listener = -1;
    int m_port = 0;
    std::string m_head; // written before m_answered opens
    jobsync::Gate m_answered;
    std::thread m_thread;
};

// A service as the services of the SDK are written: its lifetime member comes last. It notes when
// its destruction has begun.
class TestService : public core::AsyncServiceBase {
public:
    explicit TestService(bool lockOnCallback = false) : AsyncServiceBase(lockOnCallback) {}
    TestService(AsyncServiceBase* owner, bool lockOnCallback) : AsyncServiceBase(owner, lockOnCallback) {}
    ~TestService() override {
        if (m_destroyed) m_destroyed->open();
    }

    void noteDestructionIn(jobsync::Gate* gate) { m_destroyed = gate; }
    using AsyncServiceBase::getMutex;
    using AsyncServiceBase::queueForTesting;

private:
    jobsync::Gate* m_destroyed = nullptr;
    core::ServiceLifetime m_lifetime{*this};
};

// Runs updates of the default processor (the event thread's tick) until `condition` holds; false
// when the limit runs out.
template <class F>
bool updateUntil(F condition) {
    return jobsync::eventually([&] {
        lang::event::EventProcessor::updateDefault(0.02f);
        return condition();
    });
}

// The loopback cloud on an ephemeral port with the fake's refresh hook installed.
class CloudClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_cloud.start(error)) << error;
        m_session = FakeIdentity::make(m_cloud.baseUrl());
    }

    // Scripts `answers` for "/<service>/<version>/<path>".
    void script(const std::string& path, std::vector<cloud::ScriptedAnswer> answers) {
        m_cloud.script(path, std::move(answers));
    }
    static cloud::ScriptedAnswer answer(int status, const std::string& body = "", int times = 1) {
        cloud::ScriptedAnswer scripted;
        scripted.status = status;
        scripted.body = body;
        scripted.headers = {{"Content-Type", "text/plain"}};
        scripted.times = times;
        return scripted;
    }

    cloud::CloudServer m_cloud;
    core::SessionRefreshHookHandle m_hook = FakeIdentity::installHook();
    std::shared_ptr<FakeIdentity> m_session;
};

} // namespace kcs::testcloud
