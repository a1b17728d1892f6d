/*
 * Tests IdentityBase through ScriptedIdentity, whose login numbers its tokens, can be held on a
 * shared future, and can fail. The fixture pins the wall clock at NOW_SECONDS so expiry checks are
 * exact. racingCalls starts eight callers while a held login owns the identity lock, to show that
 * waiting callers reuse that one login's result or exception.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/Exception.h"
#include "host/base/Calendar.h"
#include "identity/IdentityBase.h"
#include "testsupport/Fixture.h"

namespace kcs {
namespace {

constexpr int64_t NOW_SECONDS = 1'800'000'000;
constexpr int THREADS = 8;

// An identity whose login hands out "token-<n>" (n counting logins), may wait until told to go
// on, and may fail.
class ScriptedIdentity : public IdentityBase {
public:
    void login() override {
        // Holding identityLock while waiting on m_release is what makes racing callers queue up
        // behind this login.
        std::lock_guard lock(identityLock());
        // The count goes up before the hold and before the failure check, so a failed login is
        // still counted.
        const int number = ++m_logins;
        m_loginStarted = true;
        if (m_hold) m_release.wait();
        if (m_fail) throw Exception("login refused", 503);
        setToken(IdentityToken("token-" + std::to_string(number), "refresh-" + std::to_string(number),
                               m_expiresAt, m_segments));
    }
    const IdentitySessionParameters& getSessionParameters() override { return m_parameters; }

    std::atomic<int> m_logins{0};
    std::atomic<bool> m_loginStarted{false};
    bool m_hold = false;
    bool m_fail = false;
    std::shared_future<void> m_release;
    int64_t m_expiresAt = 0;
    std::string m_segments;
    IdentitySessionParameters m_parameters;
};

class IdentityBaseTest : public testsupport::FrameworkTest {
protected:
    // This pins now at NOW_SECONDS for the fixture's lifetime. It is declared before m_identity,
    // so the clock is installed before the identity is made and removed only after the identity is
    // destroyed.
    host::base::ManualWallClock m_wallClock{host::base::Date(NOW_SECONDS * 1000)};
    ScriptedIdentity m_identity;

    // Runs `call` on THREADS threads that all start while a held login is under way, then lets the
    // login go on. Each thread's result or exception text lands in the returned list.
    std::vector<std::string> racingCalls(const std::function<std::string()>& call) {
        std::promise<void> release;
        // With m_hold set, the first login blocks until release is fulfilled.
        m_identity.m_hold = true;
        m_identity.m_release = release.get_future().share();
        std::atomic<int> entered{0};
        std::vector<std::string> results(THREADS);
        std::vector<std::thread> threads;
        for (int i = 0; i < THREADS; ++i) {
            threads.emplace_back([&, i] {
                ++entered;
                try {
                    results[i] = call();
                } catch (const Exception& e) {
                    results[i] = std::string("threw ") + e.what() + " " + std::to_string(e.getCode());
                }
            });
        }
        while (!m_identity.m_loginStarted || entered < THREADS) std::this_thread::yield();
        // Lets the callers that entered reach the identity lock behind the login.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The loop above waits until the login is inside its hold and every thread has started.
        // set_value then wakes the held login; m_hold stays true, but later waits on the now-ready
        // future return at once.
        release.set_value();
        for (auto& thread : threads) thread.join();
        return results;
    }
};

TEST_F(IdentityBaseTest, FreshIdentityHasEmptyHeaderLinesAndNoToken) {
    // Even without a token, both header lines are produced, with empty values.
    EXPECT_EQ(m_identity.getAuthHeaders(), (std::vector<std::string>{"X-Access-Token: ", "Kavel-Sgs: "}));
    EXPECT_FALSE(m_identity.hasAccessToken());
    EXPECT_EQ(m_identity.getAccountId(), "");
    EXPECT_EQ(m_identity.getPublicAccountId(), "");
}

TEST_F(IdentityBaseTest, LogsInOnlyWhenTheTokenIsMissingOrWithinTenMinutesOfExpiry) {
    struct Case {
        const char* name;
        std::string token;
        int64_t expiresAt;
        bool logsIn;
    };
    // The margin is ten minutes: a token expiring exactly 600 s ahead counts as due and 601 s
    // ahead does not, while an expiry of 0 never triggers a login.
    const Case cases[] = {
        {"no expiry", "stored", 0, false},
        {"600 s ahead", "stored", NOW_SECONDS + 600, true},
        {"601 s ahead", "stored", NOW_SECONDS + 601, false},
        {"past", "stored", NOW_SECONDS - 1, true},
        {"empty token", "", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh identity for each case makes every login count start at zero.
        ScriptedIdentity identity;
        identity.setToken(IdentityToken(c.token, "refresh", c.expiresAt, ""));
        // A long time later, a token without expiry is still good.
        const std::string token = identity.getValidAccessToken(false);
        EXPECT_EQ(identity.m_logins.load(), c.logsIn ? 1 : 0);
        EXPECT_EQ(token, c.logsIn ? "token-1" : "stored");
    }
}

TEST_F(IdentityBaseTest, NewRecordWithoutSegmentsKeepsThePreviousOnesAndLogoutClearsThem) {
    m_identity.setToken(IdentityToken("a", "r", 0, "3, 17"));
    // A new token with an empty segment string keeps the previous segments, while a non-empty one
    // replaces them.
    m_identity.setToken(IdentityToken("b", "r2", 0, ""));
    EXPECT_EQ(m_identity.getAuthHeaders(), (std::vector<std::string>{"X-Access-Token: b", "Kavel-Sgs: 3, 17"}));
    m_identity.setToken(IdentityToken("c", "r3", 0, "4"));
    EXPECT_EQ(m_identity.getSegments(), "4");
    // logout clears the access token, the refresh token and the segments together.
    m_identity.logout();
    EXPECT_EQ(m_identity.getAuthHeaders(), (std::vector<std::string>{"X-Access-Token: ", "Kavel-Sgs: "}));
    EXPECT_EQ(m_identity.getStoredRefreshToken(), "");
}

TEST_F(IdentityBaseTest, BaseAccessTokenNeverLogsIn) {
    // getAccessToken returns the stored token even 5000 s past its expiry, and
    // invalidateAccessToken leaves the refresh token in place.
    m_identity.setToken(IdentityToken("old", "r", NOW_SECONDS - 5000, ""));
    EXPECT_EQ(m_identity.getAccessToken(), "old");
    m_identity.invalidateAccessToken();
    EXPECT_EQ(m_identity.getAccessToken(), "");
    EXPECT_EQ(m_identity.m_logins.load(), 0);
    EXPECT_EQ(m_identity.getStoredRefreshToken(), "r");
    m_identity.clearRefreshToken();
    EXPECT_EQ(m_identity.getStoredRefreshToken(), "");
}

TEST_F(IdentityBaseTest, RefreshTokenLogsInWhenTheRecordNeedsIt) {
    // With nothing stored, the first call logs in; the second finds refresh-1 and does not log in
    // again.
    EXPECT_EQ(m_identity.getRefreshToken(), "refresh-1");
    EXPECT_EQ(m_identity.getRefreshToken(), "refresh-1");
    EXPECT_EQ(m_identity.m_logins.load(), 1);
}

TEST_F(IdentityBaseTest, EightThreadsOnAnExpiredTokenShareOneLogin) {
    m_identity.setToken(IdentityToken("expired", "r", NOW_SECONDS - 1, ""));
    const auto results = racingCalls([this] { return m_identity.getValidAccessToken(false); });
    // Only the first thread logs in; the others, once they get the lock, find token-1 and return
    // it.
    EXPECT_EQ(m_identity.m_logins.load(), 1);
    for (const auto& result : results) EXPECT_EQ(result, "token-1");
}

TEST_F(IdentityBaseTest, EightThreadsBehindAFailingLoginAllGetItsExceptionAndTheNextCallTriesAgain) {
    m_identity.m_fail = true;
    const auto results = racingCalls([this] { return m_identity.getValidAccessToken(false); });
    // The other seven get the same exception text and code without trying a login of their own,
    // and no token is stored.
    EXPECT_EQ(m_identity.m_logins.load(), 1);
    for (const auto& result : results) EXPECT_EQ(result, "threw login refused 503");
    EXPECT_FALSE(m_identity.hasAccessToken());

    m_identity.m_fail = false;
    m_identity.m_hold = false;
    // The count is now two, so the next call makes a fresh login rather than repeating the earlier
    // failure.
    EXPECT_EQ(m_identity.getValidAccessToken(false), "token-2");
}

TEST_F(IdentityBaseTest, ABurstOfRejectionsOfOneTokenCostsOneLogin) {
    m_identity.setToken(IdentityToken("token-0", "r", 0, "1"));
    const std::vector<std::string> rejected = m_identity.getAuthHeaders();
    const auto results = racingCalls([&] {
        // The first caller's login is held; the others reach the lock behind it.
        const auto answer = m_identity.refreshAfterRejection(rejected);
        return answer == core::SessionRefresh::RESEND ? m_identity.getAccessToken() : std::string("no resend");
    });
    EXPECT_EQ(m_identity.m_logins.load(), 1);
    for (const auto& result : results) EXPECT_EQ(result, "token-1");
}

} // namespace
} // namespace kcs
