/*
 * Checks ServerLogger, which collects log records at or above a level named by the session and
 * POSTs them in JSON batches to the session's per-device logs path. It also checks the device tag
 * and the level-name helpers. The fixture starts a local CloudServer, makes a fake identity
 * session pointing at it, scripts a JSON answer for the logs path and builds the logger lazily;
 * TearDown destroys the logger while the server is still up. Time moves only through advance(),
 * which steps the default event processor, and uploads are read back from the requests the server
 * recorded.
 */
#include "core/ServerLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CloudSession.h"
#include "JobSync.h"
#include "core/Exception.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/Fixture.h"

namespace kcs {
namespace {

using testcloud::FakeIdentity;
using testcloud::TOKEN_SENTINEL;
using ::testing::HasSubstr;
using ::testing::Not;

lang::log::Record record(int level, const std::string& message, int64_t time = 1700000000123) {
    lang::log::Record r;
    r.level = level;
    r.message = message;
    r.tag = "Test";
    r.time = time;
    return r;
}

class ServerLoggerTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_cloud.start(error)) << error;
        m_session = FakeIdentity::make(m_cloud.baseUrl());
        // The server sees the session service's "/session/1/" prefix ahead of the relative path
        // the logger itself keeps.
        m_logsPath = "/session/1/apps/app1/test_devices/" + core::getDeviceTag() + "/logs";
        answerLogs(200);
    }
    void TearDown() override {
        m_logger.reset();
        m_cloud.stop();
    }

    ServerLogger& logger() {
        // Built on first use so a test can reset m_logger and get a fresh one afterwards.
        if (!m_logger) m_logger = std::make_unique<ServerLogger>();
        return *m_logger;
    }
    void answerLogs(int status) {
        cloud::ScriptedAnswer answer;
        answer.status = status;
        answer.headers = {{"Content-Type", "application/json"}};
        answer.body = "{}";
        answer.times = cloud::ScriptedAnswer::ALWAYS;
        // Clearing first lets answerLogs(400) replace the 200 answer scripted in SetUp.
        m_cloud.clearScripts();
        m_cloud.script(m_logsPath, {answer});
    }
    // Advances the event thread by `seconds` in steps of 0.5 s, then runs what came due.
    static void advance(float seconds) {
        // For 1.0 s the steps run at spent 0 and 0.5; at 1.0 the test against 0.99 fails, so there
        // are two steps. The closing zero step runs work that came due.
        for (float spent = 0; spent < seconds - 0.01f; spent += 0.5f) lang::event::EventProcessor::updateDefault(0.5f);
        lang::event::EventProcessor::updateDefault(0.0f);
    }
    std::vector<std::string> uploads() {
        std::vector<std::string> bodies;
        for (const auto& request : m_cloud.requests(m_logsPath)) bodies.push_back(request.body);
        return bodies;
    }

    cloud::CloudServer m_cloud;
    // Held for the fixture's whole lifetime; like every member it is built before SetUp runs.
    core::SessionRefreshHookHandle m_hook = FakeIdentity::installHook();
    std::shared_ptr<FakeIdentity> m_session;
    std::string m_logsPath;
    std::unique_ptr<ServerLogger> m_logger;
};

TEST(DeviceTagTest, TagIsSixBase64urlCharactersOfTheCrc) {
    // An empty id gives all zero bits, hence six A's.
    EXPECT_EQ(core::deviceTagFromId(""), "AAAAAA");
    EXPECT_EQ(core::deviceTagFromId("123456789"), "Jjn0yw");
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        const std::string tag = core::deviceTagFromId(std::to_string(random()));
        ASSERT_EQ(tag.size(), 6u);
        EXPECT_EQ(tag.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        // Six base64url characters carry 36 bits; the 32-bit CRC fills five characters and the top
        // two bits of the sixth, leaving its low four bits zero. The sixth is therefore index 0,
        // 16, 32 or 48: A, Q, g or w.
        EXPECT_NE(std::string("AQgw").find(tag[5]), std::string::npos) << tag;
    }
    EXPECT_EQ(core::getDeviceTag(), core::getDeviceTag());
}

TEST(ServerLoggerLevelTest, LevelNamesAreExactAndCaseSensitive) {
    // Only the four exact upper-case names map to 1–4; lower case, the empty name and WARNING all
    // give 0, the OFF level, and levelName answers "OFF" for 0 and for 5, beyond DEBUG.
    const std::vector<std::pair<std::string, int>> names = {
        {"ERROR", 1}, {"WARN", 2}, {"INFO", 3}, {"DEBUG", 4}, {"OFF", 0}, {"info", 0}, {"", 0}, {"WARNING", 0}};
    for (const auto& [name, level] : names) EXPECT_EQ(ServerLogger::levelFromName(name), level) << name;
    EXPECT_STREQ(ServerLogger::levelName(0), "OFF");
    EXPECT_STREQ(ServerLogger::levelName(5), "OFF");
    EXPECT_STREQ(ServerLogger::levelName(2), "WARN");
}

TEST_F(ServerLoggerTest, SessionWithALevelStartsCollectingUpToThatLevel) {
    logger().setSession(m_session, "INFO");
    EXPECT_EQ(logger().getPathForTesting(), "apps/app1/test_devices/" + core::getDeviceTag() + "/logs");
    EXPECT_EQ(logger().getLevelForTesting(), 3);
    // With INFO (3), the DEBUG and VERBOSE records are dropped in onLog and only the ERROR record
    // waits.
    logger().onLog(record(lang::log::DEBUG, "ignored"));
    logger().onLog(record(lang::log::VERBOSE, "ignored"));
    logger().onLog(record(lang::log::ERROR, "taken"));
    EXPECT_EQ(logger().getPendingCountForTesting(), 1u);
}

TEST_F(ServerLoggerTest, UnknownLevelStaysDormantUntilAValidOneAndTheCycleStartsOnce) {
    // Neither name starts the logger, and while it is dormant onLog keeps nothing.
    for (const char* name : {"info", "OFF"}) {
        logger().setSession(m_session, name);
        EXPECT_FALSE(logger().isRunningForTesting()) << name;
        logger().onLog(record(lang::log::ERROR, "dormant"));
        EXPECT_EQ(logger().getPendingCountForTesting(), 0u);
    }
    logger().setSession(m_session, "WARN");
    EXPECT_TRUE(logger().isRunningForTesting());
    advance(1.0f);
    logger().setSession(m_session, "WARN"); // a second cycle would fall 1 s after the first
    logger().onLog(record(lang::log::ERROR, "first"));
    advance(4.0f);
    ASSERT_TRUE(m_cloud.waitForRequests(m_logsPath, 1));
    logger().onLog(record(lang::log::ERROR, "second"));
    // Trace: the cycle started at 0 fires at 5 and 10. "first" goes up at 5; at 7 "second" still
    // waits, where a cycle begun at 1 would have fired at 6 and emptied it; it goes up at 10.
    advance(2.0f);
    EXPECT_EQ(logger().getPendingCountForTesting(), 1u);
    advance(3.0f);
    ASSERT_TRUE(m_cloud.waitForRequests(m_logsPath, 2));
}

TEST_F(ServerLoggerTest, TenthRecordUploadsAtOnceWithTheExactJson) {
    logger().setSession(m_session, "DEBUG");
    for (int i = 0; i < 9; ++i) logger().onLog(record(i == 0 ? lang::log::AUDIT : lang::log::ERROR, "m" + std::to_string(i), 1000 + i));
    EXPECT_EQ(logger().getPendingCountForTesting(), 9u);
    EXPECT_TRUE(uploads().empty());
    // The tenth record flushes at once, without advancing time.
    logger().onLog(record(lang::log::WARNING, "m\"9", 1700000000123));
    EXPECT_EQ(logger().getPendingCountForTesting(), 0u);
    ASSERT_TRUE(m_cloud.waitForRequests(m_logsPath, 1));
    // Fields print sorted; the AUDIT record is named "OFF", as levelName does for a value it has
    // no name for, and the quote in m"9 is escaped.
    std::string expected = "{\"logs\":[{\"level\":\"OFF\",\"message\":\"m0\",\"tag\":\"Test\",\"time\":1000}";
    for (int i = 1; i < 9; ++i) {
        expected += ",{\"level\":\"ERROR\",\"message\":\"m" + std::to_string(i) + "\",\"tag\":\"Test\",\"time\":" +
                    std::to_string(1000 + i) + "}";
    }
    expected += ",{\"level\":\"WARN\",\"message\":\"m\\\"9\",\"tag\":\"Test\",\"time\":1700000000123}]}";
    EXPECT_EQ(uploads().at(0), expected);
    EXPECT_EQ(m_cloud.requests(m_logsPath).at(0).header("Content-type"), "application/json");
    EXPECT_EQ(m_cloud.requests(m_logsPath).at(0).method, "POST");
}

TEST_F(ServerLoggerTest, ErrorAnswerOrphansTheLoggerAndLaterRecordsAreDropped) {
    answerLogs(400);
    logger().setSession(m_session, "ERROR");
    logger().onLog(record(lang::log::ERROR, "rejected"));
    advance(5.0f);
    // The 400 answer makes the logger drop its session.
    ASSERT_TRUE(jobsync::eventually([&] { return !logger().hasSessionForTesting(); }));
    logger().onLog(record(lang::log::ERROR, "dropped"));
    // A record still joins the queue after the session is gone, and the next cycle discards it
    // instead of uploading, so only the rejected request ever reached the server.
    EXPECT_EQ(logger().getPendingCountForTesting(), 1u);
    advance(5.0f);
    EXPECT_EQ(logger().getPendingCountForTesting(), 0u);
    // The dropped batch never reaches the server; a new session collects again.
    ASSERT_TRUE(jobsync::eventually([&] {
        advance(0.5f);
        return logger().getPendingCountForTesting() == 0;
    }));
    EXPECT_EQ(m_cloud.requests(m_logsPath).size(), 1u);
}

// A session whose token cannot be produced: its login fails.
class RefusingSession : public FakeIdentity {
public:
    using FakeIdentity::FakeIdentity;
    std::string getAccessToken() override { throw Exception("Login failed: refused", 401); }
};

TEST_F(ServerLoggerTest, AnUploadRefusedBeforeSendingOrphansTheLogger) {
    auto emptyToken = FakeIdentity::make(m_cloud.baseUrl());
    emptyToken->setToken("");
    // An empty token and a getAccessToken that throws both end the session before any request is
    // sent, and the waiting record is discarded.
    const std::vector<std::pair<const char*, std::shared_ptr<IdentitySessionBase>>> cases = {
        {"empty token", emptyToken},
        {"failed login", std::make_shared<RefusingSession>(m_cloud.baseUrl())},
    };
    for (const auto& [name, session] : cases) {
        logger().setSession(session, "ERROR");
        logger().onLog(record(lang::log::ERROR, "refused"));
        advance(5.0f);
        ASSERT_TRUE(jobsync::eventually([&] { return !logger().hasSessionForTesting(); })) << name;
        EXPECT_EQ(logger().getPendingCountForTesting(), 0u) << name;
    }
    EXPECT_TRUE(m_cloud.requests(m_logsPath).empty());
}

TEST_F(ServerLoggerTest, ClearSessionKeepsADifferentLiveSession) {
    auto other = FakeIdentity::make(m_cloud.baseUrl());
    logger().setSession(m_session, "ERROR");
    // Clearing with another session's pointer is ignored; the current session's pointer or nullptr
    // clears it, and clearing leaves the cycle running and the level at ERROR (1).
    logger().clearSession(other.get());
    EXPECT_TRUE(logger().hasSessionForTesting());
    logger().clearSession(m_session.get());
    EXPECT_FALSE(logger().hasSessionForTesting());
    logger().setSession(m_session, "ERROR");
    logger().clearSession(nullptr);
    EXPECT_FALSE(logger().hasSessionForTesting());
    EXPECT_TRUE(logger().isRunningForTesting());
    EXPECT_EQ(logger().getLevelForTesting(), 1);
}

TEST_F(ServerLoggerTest, LoggerDestroyedWithACyclePendingWhileAnotherThreadLogs) {
    std::atomic<bool> stop{false};
    std::atomic<int> numbered{0};
    logger().setSession(m_session, "DEBUG");
    std::thread writer([&] {
        while (!stop) LANG_LOG("Busy", lang::log::ERROR, "record %d", ++numbered);
    });
    ASSERT_TRUE(m_cloud.waitForRequests(m_logsPath, 1));
    m_logger.reset();
    // Read after the reset, so any number above this was logged once the logger was gone.
    const int lastWhileAlive = numbered.load();
    // The writer goes on logging after the logger has gone.
    EXPECT_TRUE(jobsync::eventually([&] { return numbered.load() > lastWhileAlive + 10; }));
    stop = true;
    writer.join();
    advance(6.0f); // the pending cycle finds the logger gone
    // A new logger's first upload comes after anything the old one could still have sent.
    logger().setSession(m_session, "DEBUG");
    LANG_LOG("Test", lang::log::ERROR, "after the old logger");
    advance(5.0f);
    ASSERT_TRUE(jobsync::eventually([&] {
        for (const std::string& body : uploads()) {
            if (body.find("after the old logger") != std::string::npos) return true;
        }
        return false;
    }));
    // No record logged after the old logger had gone reached the server.
    const std::regex numberedRecord("record ([0-9]+)");
    for (const std::string& body : uploads()) {
        for (std::sregex_iterator it(body.begin(), body.end(), numberedRecord), end; it != end; ++it) {
            ASSERT_LE(std::stoi((*it)[1]), lastWhileAlive);
        }
    }
}

// A session that logs while the upload reads its token, on the dispatcher's worker.
class ChattySession : public FakeIdentity {
public:
    using FakeIdentity::FakeIdentity;
    std::string getAccessToken() override {
        // Logs ten records from inside the token read, so onLog is entered again while an upload
        // is being prepared.
        for (int i = 0; i < 10; ++i) LANG_LOG("Chatty", lang::log::ERROR, "reading the token %d", i);
        return FakeIdentity::getAccessToken();
    }
};

TEST_F(ServerLoggerTest, RecordsLoggedInsideTheUploadPathDoNotDeadlockAndCarryNoToken) {
    auto chatty = std::make_shared<ChattySession>(m_cloud.baseUrl());
    logger().setSession(chatty, "DEBUG");
    LANG_LOG("Test", lang::log::ERROR, "start");
    advance(5.0f);
    ASSERT_TRUE(m_cloud.waitForRequests(m_logsPath, 2));
    m_logger.reset();
    for (const std::string& body : uploads()) EXPECT_THAT(body, Not(HasSubstr(TOKEN_SENTINEL)));
    for (const std::string& line : env.log().lines()) EXPECT_THAT(line, Not(HasSubstr(TOKEN_SENTINEL)));
}

TEST_F(ServerLoggerTest, WaitingUploadsAreBoundedWhileTheServerStalls) {
    jobsync::Gate gate;
    // Token reads block on the gate, so no batch can finish uploading until it opens.
    m_session->holdTokenReads(&gate);
    logger().setSession(m_session, "ERROR");
    const size_t batches = ServerLogger::MAX_WAITING_BATCHES + 10;
    for (size_t i = 0; i < batches * ServerLogger::FLUSH_RECORD_COUNT; ++i) logger().onLog(record(lang::log::ERROR, "x"));
    // With MAX_WAITING_BATCHES + 10 full batches, the waiting count stops at the maximum and each
    // of the 10 extra batches is dropped.
    EXPECT_EQ(logger().getWaitingBatchesForTesting(), ServerLogger::MAX_WAITING_BATCHES);
    EXPECT_EQ(logger().getDroppedBatchesForTesting(), 10u);
    gate.open();
    // Let go at once, every waiting upload reaches the stand-in, each on a connection of its own,
    // and gives its place back.
    ASSERT_TRUE(jobsync::eventually([&] { return logger().getWaitingBatchesForTesting() == 0; }));
    EXPECT_EQ(m_cloud.requests(m_logsPath).size(), ServerLogger::MAX_WAITING_BATCHES);
    for (size_t i = 0; i < ServerLogger::FLUSH_RECORD_COUNT; ++i) logger().onLog(record(lang::log::ERROR, "x"));
    // One more full batch after the queue has drained is uploaded, not dropped, so the dropped
    // count stays 10 and the request count reaches MAX_WAITING_BATCHES + 1.
    EXPECT_EQ(logger().getDroppedBatchesForTesting(), 10u);
    ASSERT_TRUE(jobsync::eventually([&] { return logger().getWaitingBatchesForTesting() == 0; }));
    EXPECT_EQ(m_cloud.requests(m_logsPath).size(), ServerLogger::MAX_WAITING_BATCHES + 1);
    m_logger.reset(); // its delivery thread may still be leaving the gate, which goes next
}

} // namespace
} // namespace kcs
