/*
 * Tests EventDispatcher against a local CloudServer whose answers each test can script and whose
 * requests and uploads it records. The fixture resets the app-data roots, switches to a manual
 * clock and starts the server. Each test builds a dispatcher over the fixture's queue and a chosen
 * session. It then queues records, runs upload passes or the dispatcher's worker, and checks the
 * recorded requests and the stored-logs file. One test checks WaitSchedule on its own, and another
 * kills a child process in the middle of a pass.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "AnalyticsTestSupport.h"
#include "cloud/CloudServer.h"
#include "core/Request.h"
#include "core/ServiceRequest.h"
#include "lang/event/EventProcessor.h"
#include "session/Session.h"
#include "testsupport/Fixture.h"

namespace kcs::analytics {
namespace {

using test::FakeSession;

constexpr const char* APP_ID = "Zibbstv";
constexpr const char* SECRET = "0123456789ABCDEF0123456789ABCDEF";
const std::string COLLECTOR = "/collector/1.0/events";
// The legacy-backend path ends in APP_ID, so these requests land on a path naming this app.
const std::string HOARDER = std::string("/hoarder/1/events/apps/") + APP_ID;

// A scripted answer gives the status, a delay before answering and, when drop is set, a connection
// closed with no answer.
cloud::ScriptedAnswer answer(int status, int64_t delayMillis = 0, bool drop = false) {
    cloud::ScriptedAnswer scripted;
    scripted.status = status;
    scripted.delayMillis = delayMillis;
    scripted.drop = drop;
    return scripted;
}

class DispatcherTest : public testsupport::FrameworkTest {
protected:
    // The roots are reset so no stored-logs file survives from another test. The manual clock
    // moves only when pumped. The server starts before any session needs its URL.
    void SetUp() override {
        io::resetRootsForTesting();
        env.manualClock();
        startCloud(cloud::CloudData::defaults());
    }
    void TearDown() override {
        // The dispatcher goes first, while the server is still running.
        m_dispatcher.reset();
        if (m_cloud) m_cloud->stop();
        io::resetRootsForTesting();
    }

    void startCloud(cloud::CloudData data) {
        if (m_cloud) m_cloud->stop();
        m_cloud = std::make_unique<cloud::CloudServer>(std::move(data));
        // ASSERT_TRUE inside a helper returns only from the helper; the calling test carries on
        // with a fatal failure recorded.
        ASSERT_TRUE(m_cloud->start());
    }

    IdentitySessionParameters parameters(const std::string& baseUrl = "") {
        IdentitySessionParameters p;
        // The session parameters are set by position: base URL, application id, version and
        // secret.
        p[0] = baseUrl.empty() ? m_cloud->baseUrl() : baseUrl;
        p[1] = APP_ID;
        p[2] = "1.0";
        p[3] = SECRET;
        return p;
    }

    // A stand-alone session holding a token the stand-in issued.
    std::shared_ptr<Session> signedInSession(const std::string& account = "account-1") {
        auto session = std::make_shared<Session>(parameters(), m_cloud->issueSessionRefreshToken(APP_ID, account),
                                                 "value-" + account);
        // Fetches an access token through the refresh token the server issued for this account; an
        // empty token fails the test.
        session->updateAccessToken();
        EXPECT_FALSE(session->getAccessToken().empty());
        return session;
    }

    // A session of the test's own with a token the stand-in knows; no refresh after 401.
    std::shared_ptr<FakeSession> fakeSession(const std::string& baseUrl = "") {
        auto session = std::make_shared<FakeSession>(baseUrl.empty() ? m_cloud->baseUrl() : baseUrl);
        // Copies a real token into the fake session, so the server accepts it but nothing can
        // refresh it after a 401.
        session->setToken(signedInSession()->getAccessToken());
        return session;
    }

    EventDispatcher& makeDispatcher(std::shared_ptr<IdentitySessionBase> session, int maxStoredBytes = 5000000) {
        // The new dispatcher is built before the old one is destroyed by the assignment, so two
        // share m_queue for a moment.
        m_dispatcher = std::make_unique<EventDispatcher>(std::move(session), &m_queue, 60000, maxStoredBytes);
        m_dispatcher->setWaitBoundsForTesting(3000, 3000);
        return *m_dispatcher;
    }

    // Runs updates of one frame (16 ms) until `done` holds; the test's own checks say whether it did.
    void pumpUntil(const std::function<bool()>& done) {
        env.setTickSeconds(0.016f);
        // The result of runUntil is dropped; each test asserts on its own condition.
        static_cast<void>(env.runUntil(done));
    }

    // One upload pass on a thread of its own while this thread runs the event processor.
    void runPass(EventDispatcher& dispatcher, float ratio = 0.8f) {
        dispatcher.enableUploadsForTesting();
        std::atomic<bool> done{false};
        // The atomic done flag is what the pump loop polls. The join happens after pumping, so the
        // thread ends before dispatcher and ratio leave scope.
        std::thread pass([&] {
            dispatcher.processEvents(ratio, 0);
            done = true;
        });
        pumpUntil([&] { return done.load(); });
        pass.join();
    }

    void queueEvents(int count, const std::string& prefix = "event") {
        // Record times start at 1456822507042 ms and step by 1. Names are prefix+i, with one
        // parameter n=i.
        for (int i = 0; i < count; ++i) m_queue.push({1456822507042 + i, prefix + std::to_string(i), {{"n", std::to_string(i)}}});
    }

    StoredLogs storedLogs() {
        StoredLogs logs;
        // Loads under the dispatcher's mutex, as the tests do around saveStoredLogs and
        // persistPendingEvents.
        std::lock_guard lock(m_dispatcher->getMutex());
        m_dispatcher->loadStoredLogs(logs);
        return logs;
    }

    int storedEvents() {
        int count = 0;
        const StoredLogs logs = storedLogs();
        for (const auto& log : logs.logs()) count += log.events_size();
        return count;
    }

    std::set<std::string> uploadedNames() {
        std::set<std::string> names;
        for (const auto& upload : m_cloud->analyticsUploads()) {
            for (const auto& event : upload.events) names.insert(event.name);
        }
        return names;
    }

    // Runs one pass in a child process that is killed just before its `killAt`th operation on a
    // file of the app-data folder (0: never). Returns its exit code, or -1 when it was killed.
    int runKilledPass(const std::string& token, int killAt) {
        const std::string root = io::AppDataFileSystem::getRootPath();
        const std::string count = std::to_string(killAt);
        const std::string base = m_cloud->baseUrl();
        std::vector<char*> argv{const_cast<char*>(ANALYTICS_KILLED_PASS), const_cast<char*>(base.c_str()),
                                const_cast<char*>(root.c_str()), const_cast<char*>(token.c_str()),
                                const_cast<char*>(count.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, ANALYTICS_KILLED_PASS, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) return -2;
        int status = 0;
        // waitpid is retried after a signal interrupts it; -2 covers a spawn failure and any end
        // other than an exit or SIGKILL.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    bool fileIsEmpty() {
        // clearStoredLogs writes a zero-length file rather than deleting one, so an existing empty
        // file means nothing is stored; a missing file counts as false.
        return std::filesystem::exists(test::storedLogsPath()) && std::filesystem::file_size(test::storedLogsPath()) == 0;
    }

    // An interval of 30, so every 30th push notifies listeners such as the dispatcher.
    EventQueue m_queue{30};
    std::unique_ptr<cloud::CloudServer> m_cloud;
    std::unique_ptr<EventDispatcher> m_dispatcher;
};

TEST(WaitScheduleTest, FirstWaitIsShortOnlyAfterTheFirstStartAndOnlyForSixtySeconds) {
    struct Case {
        const char* name;
        int periodMs;
        std::vector<std::pair<char, int64_t>> steps; // 's': start at t, 'w': wait begins at t
        std::vector<int> waits;
    };
    // In the "first start" case, waits at 0 and 59999 ms after the start are both 10000. At 60000
    // ms the full period applies. Periods of 10000 or less are used unchanged.
    const std::vector<Case> cases = {
        {"first start", 60000, {{'s', 0}, {'w', 0}, {'w', 59999}}, {10000, 10000}},
        {"sixty seconds passed", 60000, {{'s', 0}, {'w', 60000}, {'w', 70000}}, {60000, 60000}},
        {"stop and start before sixty seconds", 60000, {{'s', 0}, {'w', 30000}, {'s', 40000}, {'w', 90000}}, {10000, 10000}},
        {"stop and start after sixty seconds", 60000, {{'s', 0}, {'w', 60000}, {'s', 70000}, {'w', 70000}}, {60000, 60000}},
        {"period of 10000 or less", 10000, {{'s', 0}, {'w', 0}, {'w', 60000}}, {10000, 10000}},
        {"short period stays", 5000, {{'s', 0}, {'w', 0}, {'s', 1000}, {'w', 61000}}, {5000, 5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitSchedule schedule;
        // The schedule starts from the period before any start or wait is applied.
        schedule.currentWaitMs = c.periodMs;
        std::vector<int> waits;
        for (const auto& [kind, at] : c.steps) {
            if (kind == 's') {
                schedule.onStart(at);
            } else {
                waits.push_back(schedule.nextWait(at, c.periodMs));
            }
        }
        EXPECT_EQ(waits, c.waits);
    }
}

// With 2 events stored, 800 queued records stay in the queue and only the 2 stored ones upload. At
// 801, all 803 go in one upload, and both rounds leave an empty file.
TEST_F(DispatcherTest, StoredLogsHoldNewEventsBackUntilMoreThan800Wait) {
    auto session = fakeSession();
    EventDispatcher& dispatcher = makeDispatcher(session);
    for (const int pending : {800, 801}) {
        SCOPED_TRACE(pending);
        {
            StoredLogs logs;
            *logs.add_logs() = test::makeLog(session->getAccessToken(), 2, "stored");
            std::lock_guard lock(dispatcher.getMutex());
            dispatcher.saveStoredLogs(logs);
        }
        queueEvents(pending);
        m_cloud->clearAnalyticsUploads();
        runPass(dispatcher);
        EXPECT_EQ(m_queue.size(), pending == 800 ? 800 : 0);
        const auto uploads = m_cloud->analyticsUploads();
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].events.size(), pending == 800 ? 2u : 803u);
        EXPECT_TRUE(fileIsEmpty());
        // The queue is drained so that the next round starts from zero pending records.
        lang::analytics::Record out;
        while (!m_queue.empty()) m_queue.pop(out);
    }
}

TEST_F(DispatcherTest, AnswersDecideWhetherALogStays) {
    std::string closedUrl;
    {
        // Only this server's URL is kept; it is used after the server has gone out of scope, as a
        // place nothing answers.
        cloud::CloudServer closed;
        ASSERT_TRUE(closed.start());
        closedUrl = closed.baseUrl();
    }
    struct Case {
        const char* name;
        std::vector<cloud::ScriptedAnswer> script;
        bool kept;
    };
    // With an empty script the server answers with its default. 2xx and 400 answers end the log.
    // 5xx answers, a dropped connection and a 401 the session cannot refresh keep it.
    const std::vector<Case> cases = {
        {"200", {}, false},
        {"204", {answer(204)}, false},
        {"400", {answer(400)}, false},
        {"500", {answer(500)}, true},
        {"503", {answer(503)}, true},
        {"dropped connection", {answer(200, 0, true)}, true},
        {"401, no re-login for this session", {answer(401)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no stored file and a fresh dispatcher, so the counts do not carry
        // over.
        std::filesystem::remove(test::storedLogsPath());
        EventDispatcher& dispatcher = makeDispatcher(fakeSession());
        m_cloud->clearScripts();
        m_cloud->clearRequests();
        if (!c.script.empty()) m_cloud->script(COLLECTOR, c.script);
        queueEvents(3);
        runPass(dispatcher);
        // Exactly one request per pass in every case, so a kept log waits for a later pass rather
        // than being retried at once.
        EXPECT_EQ(m_cloud->requests(COLLECTOR).size(), 1u);
        if (c.kept) {
            EXPECT_EQ(storedEvents(), 3);
        } else {
            EXPECT_TRUE(fileIsEmpty());
        }
    }

    SCOPED_TRACE("refused connection");
    std::filesystem::remove(test::storedLogsPath());
    auto offline = fakeSession(closedUrl);
    EventDispatcher& dispatcher = makeDispatcher(offline);
    queueEvents(3);
    runPass(dispatcher);
    EXPECT_EQ(storedEvents(), 3);

    SCOPED_TRACE("no token");
    // With an empty token the pass sends nothing and the 3 stored events stay.
    offline->setToken("");
    runPass(dispatcher);
    EXPECT_EQ(storedEvents(), 3);
}

TEST_F(DispatcherTest, ConfigurationErrorKeepsTheLogAndAsksAgainNextTime) {
    EventDispatcher& dispatcher = makeDispatcher(fakeSession());
    // A failed configuration request sends nothing to the collector. The next pass asks again,
    // uploads, and leaves the file empty.
    m_cloud->script("/configuration/1.0/sessions/my", {answer(503)});
    queueEvents(2);
    runPass(dispatcher);
    EXPECT_TRUE(m_cloud->requests(COLLECTOR).empty());
    EXPECT_EQ(storedEvents(), 2);
    runPass(dispatcher);
    EXPECT_EQ(m_cloud->requests(COLLECTOR).size(), 1u);
    EXPECT_TRUE(fileIsEmpty());
}

TEST_F(DispatcherTest, UnauthorisedOnceThenAcceptedAfterTheSessionRefreshes) {
    // This session can refresh its token. The 401 is followed by a second request, which is
    // accepted, so two requests produce one recorded upload.
    EventDispatcher& dispatcher = makeDispatcher(signedInSession());
    m_cloud->script(COLLECTOR, {answer(401)});
    queueEvents(2);
    runPass(dispatcher);
    EXPECT_EQ(m_cloud->requests(COLLECTOR).size(), 2u);
    EXPECT_TRUE(fileIsEmpty());
    ASSERT_EQ(m_cloud->analyticsUploads().size(), 1u);
}

TEST_F(DispatcherTest, BackendFollowsTheRemoteConfiguration) {
    struct Case {
        std::optional<std::string> value;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"false", HOARDER}, {"true", COLLECTOR}, {"0", COLLECTOR}, {std::nullopt, COLLECTOR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("absent"));
        cloud::CloudData data = cloud::CloudData::defaults();
        if (c.value) data.apps[0].config["AnalyticsUseLegacyBackend"] = *c.value;
        // The old dispatcher is dropped before its server is replaced.
        m_dispatcher.reset();
        startCloud(data);
        auto session = signedInSession();
        EventDispatcher& dispatcher = makeDispatcher(session);
        queueEvents(1);
        runPass(dispatcher);
        const auto requests = m_cloud->requests(c.path);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/protobuf");
        EXPECT_EQ(requests[0].header("Content-Encoding"), "gzip");
        EXPECT_EQ(requests[0].header("X-Access-Token"), session->getAccessToken());
        const auto uploads = m_cloud->analyticsUploads();
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_TRUE(uploads[0].initialized);
        // The key is the access token, a comma and the session's encoded value, as makeLogKey
        // builds it for a Session.
        EXPECT_EQ(uploads[0].key, session->getAccessToken() + "," + session->getEncodedSessionValue());
        ASSERT_EQ(uploads[0].events.size(), 1u);
        EXPECT_EQ(uploads[0].events[0].params, (std::vector<std::pair<std::string, std::string>>{{"n", "0"}}));
    }
}

TEST_F(DispatcherTest, TwoSessionsUploadTwoLogsAndNoTokenNeverJoinsAnotherSessionsLog) {
    auto session = fakeSession();
    const std::string first = session->getAccessToken();
    EventDispatcher& dispatcher = makeDispatcher(session);
    // The 503 keeps the first log stored. persistPendingEvents then stores the tokenless record as
    // a second log with an empty key, not merged into the first.
    m_cloud->script(COLLECTOR, {answer(503)}); // keep the first log stored
    queueEvents(2, "first");
    runPass(dispatcher);
    session->setToken("");
    queueEvents(1, "tokenless");
    {
        std::lock_guard lock(dispatcher.getMutex());
        dispatcher.persistPendingEvents();
    }
    auto logs = storedLogs();
    ASSERT_EQ(logs.logs_size(), 2);
    EXPECT_EQ(logs.logs(0).key(), first);
    EXPECT_EQ(logs.logs(0).events_size(), 2);
    EXPECT_EQ(logs.logs(1).key(), "");

    const std::string second = signedInSession("account-2")->getAccessToken();
    // With a token again, both logs upload; the empty key is replaced by the current token when
    // the log is sent.
    session->setToken(second);
    runPass(dispatcher);
    const auto uploads = m_cloud->analyticsUploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].key, first);
    EXPECT_EQ(uploads[0].events.size(), 2u);
    EXPECT_EQ(uploads[1].key, second); // filled at send time
    EXPECT_EQ(uploads[1].events.size(), 1u);
    EXPECT_TRUE(fileIsEmpty());
}

TEST_F(DispatcherTest, ALateAnswerDoesNotDecideTheNextUpload) {
    auto session = fakeSession();
    EventDispatcher& dispatcher = makeDispatcher(session);
    // Three logs in the file: the "late" log sits under a key that is not the current token.
    dispatcher.setWaitBoundsForTesting(3000, 300);
    {
        StoredLogs logs;
        *logs.add_logs() = test::makeLog(session->getAccessToken() + "-old", 1, "late");
        *logs.add_logs() = test::makeLog(session->getAccessToken(), 1, "next");
        std::lock_guard lock(dispatcher.getMutex());
        dispatcher.saveStoredLogs(logs);
    }
    // The first answer comes after the bound, while the second upload waits for a 503.
    m_cloud->script(COLLECTOR, {answer(200, 600), answer(503, 800)});
    runPass(dispatcher);
    const auto logs = storedLogs();
    ASSERT_EQ(logs.logs_size(), 2);
    EXPECT_EQ(logs.logs(0).events(0).name(), "late0");
    EXPECT_EQ(logs.logs(1).events(0).name(), "next0");
}

TEST_F(DispatcherTest, OfflineForManyPassesThenOnlineDeliversEverything) {
    auto session = fakeSession();
    EventDispatcher& dispatcher = makeDispatcher(session);
    // Four failing answers in a row, then the server's default answers. Each of the 6 passes
    // queues 5 records, and all 30 names must arrive at last.
    m_cloud->script(COLLECTOR, {answer(503, 0), answer(200, 0, true), answer(503, 0), answer(500, 0)});
    std::set<std::string> sent;
    for (int pass = 0; pass < 6; ++pass) {
        queueEvents(5, "pass" + std::to_string(pass) + "-");
        for (int i = 0; i < 5; ++i) sent.insert("pass" + std::to_string(pass) + "-" + std::to_string(i));
        // A ratio of 0 is passed to processEvents; the expectations still require every record to
        // arrive.
        runPass(dispatcher, 0.0f);
    }
    EXPECT_EQ(uploadedNames(), sent);
    EXPECT_TRUE(fileIsEmpty());
}

TEST_F(DispatcherTest, DiskFullLosesNothing) {
    auto session = fakeSession();
    EventDispatcher& dispatcher = makeDispatcher(session);
    m_cloud->script(COLLECTOR, {answer(503)});
    queueEvents(4, "full");
    // SIGXFSZ is ignored and the file-size limit is lowered to 16 bytes, so writes past it fail
    // with an error instead of killing the process. Both are restored before the checks.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    runPass(dispatcher); // cannot save, the answer keeps the log: it stays in memory
    EXPECT_EQ(m_cloud->requests(COLLECTOR).size(), 1u);
    queueEvents(2, "more");
    runPass(dispatcher, 0.0f); // still full: uploads from memory
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(uploadedNames(), (std::set<std::string>{"full0", "full1", "full2", "full3", "more0", "more1"}));
    // A failed save must leave a warning under the dispatcher's tag.
    EXPECT_FALSE(env.log().messages(lang::log::WARNING, EventDispatcher::TAG).empty());
    runPass(dispatcher); // space again: nothing left, the file is emptied
    EXPECT_TRUE(fileIsEmpty());
}

// A pass killed at any of its file operations, for every operation until one pass gets through:
// the file always reads back whole, and each stored event is still in it or was accepted.
TEST_F(DispatcherTest, APassKilledAtAnyFileOperationLosesNoStoredEvent) {
    auto session = fakeSession();
    EventDispatcher& dispatcher = makeDispatcher(session);
    // Runs with an accepting answer and with a refusing one. Each round stores 3 events under a
    // prefix unique to that round, then kills the child one file operation later than the last
    // round.
    for (const int status : {200, 503}) {
        int killed = 0;
        for (int killAt = 1;; ++killAt) {
            // The loop ends only when a child finishes its pass, so 100 rounds is the limit.
            ASSERT_LT(killAt, 100) << "the pass never ends";
            const std::string prefix = std::to_string(status) + "-" + std::to_string(killAt) + "-";
            {
                StoredLogs logs;
                *logs.add_logs() = test::makeLog(session->getAccessToken(), 3, prefix);
                std::lock_guard lock(dispatcher.getMutex());
                dispatcher.saveStoredLogs(logs);
            }
            if (status != 200) m_cloud->script(COLLECTOR, {answer(status)});
            const int result = runKilledPass(session->getAccessToken(), killAt);
            ASSERT_TRUE(result == -1 || result == 0) << "pass killed at " << killAt << " exited with " << result;

            // Clearing the log first means any warning counted below comes from this load, that
            // is, from a file that did not read back whole.
            env.log().clear();
            std::set<std::string> kept;
            const StoredLogs stored = storedLogs();
            for (const auto& log : stored.logs()) {
                for (const auto& event : log.events()) kept.insert(event.name());
            }
            EXPECT_TRUE(env.log().messages(lang::log::WARNING, EventDispatcher::TAG).empty()) << killAt;
            std::set<std::string> accepted;
            for (const auto& upload : m_cloud->analyticsUploads()) {
                for (const auto& event : upload.events) {
                    if (upload.status == 200) accepted.insert(event.name);
                }
            }
            for (int i = 0; i < 3; ++i) {
                const std::string name = prefix + std::to_string(i);
                EXPECT_TRUE(kept.count(name) || accepted.count(name)) << name << " lost, killed at " << killAt;
            }
            if (result == 0) {
                // The whole pass: accepted events leave an empty file, refused ones stay.
                EXPECT_EQ(fileIsEmpty(), status == 200);
                break;
            }
            ++killed;
        }
        // More than 8 kills shows that the pass was interrupted at many distinct file operations.
        EXPECT_GT(killed, 8) << "too few file operations seen for " << status;
    }
}

TEST_F(DispatcherTest, AnUnreadableFileIsNeitherSavedOverNorCleared) {
    EventDispatcher& dispatcher = makeDispatcher(fakeSession());
    // A directory at the file's path exists, so loadStoredLogs cannot read it. Because it exists,
    // loadStoredLogs returns false. The pass must then neither upload, save nor clear, and the 3
    // records stay queued.
    std::filesystem::create_directories(test::storedLogsPath() + "/inside");
    queueEvents(3);
    runPass(dispatcher);
    EXPECT_EQ(m_queue.size(), 3);
    EXPECT_TRUE(std::filesystem::is_directory(test::storedLogsPath() + "/inside"));
    EXPECT_TRUE(m_cloud->requests(COLLECTOR).empty());
}

TEST_F(DispatcherTest, WorkerWakesOnThe30thPushAndPersistsWhileStopped) {
    EventDispatcher& dispatcher = makeDispatcher(fakeSession());
    dispatcher.start();
    // The 30th push is the queue's notification, which wakes the worker; no pass is run by hand
    // here.
    queueEvents(30);
    pumpUntil([&] { return m_cloud->analyticsUploads().size() == 1; });
    ASSERT_EQ(m_cloud->analyticsUploads().size(), 1u);
    EXPECT_EQ(m_cloud->analyticsUploads()[0].events.size(), 30u);

    queueEvents(3, "stopped");
    dispatcher.stop();
    pumpUntil([&] { return m_queue.empty(); }); // stop woke the worker, which only persists
    // 3 records plus these 27 make 30 pushes since the last notification, so the stopped worker
    // wakes once more and stores them, 30 in all.
    queueEvents(27, "stopped-late");           // the 30th push since the last notification
    pumpUntil([&] { return m_queue.empty() && storedEvents() == 30; });
    EXPECT_EQ(storedEvents(), 30);
    EXPECT_EQ(m_cloud->analyticsUploads().size(), 1u);

    // Started again: the stored logs go first, and new events wait while stored logs do.
    dispatcher.start();
    // After the restart, stored events upload before the new ones. "again" records are sent only
    // once the file is empty.
    queueEvents(30, "again");
    pumpUntil([&] { return uploadedNames().count("stopped-late26") == 1; });
    EXPECT_EQ(uploadedNames().count("stopped0"), 1u);
    EXPECT_EQ(uploadedNames().count("again0"), 0u);
    pumpUntil([&] { return fileIsEmpty(); });
    queueEvents(30, "more");
    pumpUntil([&] { return uploadedNames().count("more29") == 1; });
    EXPECT_EQ(uploadedNames().count("again29"), 1u);
    EXPECT_EQ(uploadedNames().count("more29"), 1u);
}

TEST_F(DispatcherTest, DestroyingWithoutPumpingReturnsWithinTheBoundAndKeepsTheEvents) {
    EventDispatcher& dispatcher = makeDispatcher(fakeSession());
    // Both bounds are 60 s, and nothing pumps the event processor. Destruction must still return
    // within 10 s and store all 30 records.
    dispatcher.setWaitBoundsForTesting(60000, 60000);
    dispatcher.start();
    queueEvents(30); // wakes the worker, which waits for the server time: nobody pumps
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto started = std::chrono::steady_clock::now();
    m_dispatcher.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(m_queue.empty());
    StoredLogs logs;
    // A second dispatcher with no session, used only to read the file.
    EventDispatcher reader(nullptr, &m_queue, 60000, 5000000);
    std::lock_guard lock(reader.getMutex());
    reader.loadStoredLogs(logs);
    ASSERT_EQ(logs.logs_size(), 1);
    EXPECT_EQ(logs.logs(0).events_size(), 30);
}

// A session whose token would have to be fetched: every request for it counts as a login.
class LoginCountingSession : public FakeSession {
public:
    using FakeSession::FakeSession;
    // Counts every token request, including ones that would trigger a login.
    std::string getAccessToken() override {
        ++logins;
        return FakeSession::getAccessToken();
    }
    std::atomic<int> logins{0};
};

TEST_F(DispatcherTest, PersistingNeverAsksForATokenAndTheKeyIsFilledWhenSent) {
    auto session = std::make_shared<LoginCountingSession>(m_cloud->baseUrl());
    session->setToken(signedInSession()->getAccessToken());
    EventDispatcher& dispatcher = makeDispatcher(session);
    queueEvents(3);
    {
        std::lock_guard lock(dispatcher.getMutex());
        // Storing queued records must not request a token; the log key stays empty.
        dispatcher.persistPendingEvents();
    }
    EXPECT_EQ(session->logins, 0);

    // The end of the process: the worker stores what is queued, without a login, and is gone.
    dispatcher.start();
    dispatcher.stop();
    queueEvents(2, "late");
    // After shutdown, start does nothing, so 30 more pushes stay queued and must be drained by
    // hand.
    dispatcher.shutdown();
    EXPECT_EQ(session->logins, 0);
    EXPECT_TRUE(m_queue.empty());
    const StoredLogs logs = storedLogs();
    ASSERT_EQ(logs.logs_size(), 1);
    EXPECT_EQ(logs.logs(0).key(), "");
    EXPECT_EQ(logs.logs(0).events_size(), 5);
    dispatcher.start(); // starts nothing any more
    queueEvents(30);
    EXPECT_EQ(m_queue.size(), 30);
    for (lang::analytics::Record record; !m_queue.empty();) m_queue.pop(record);

    // The next process sends them under its token.
    EventDispatcher& next = makeDispatcher(session);
    runPass(next);
    const auto uploads = m_cloud->analyticsUploads();
    ASSERT_EQ(uploads.size(), 1u);
    // Calls the base class's getAccessToken directly, so this check adds no login.
    EXPECT_EQ(uploads[0].key, session->FakeSession::getAccessToken());
    EXPECT_EQ(uploads[0].events.size(), 5u);
}

TEST_F(DispatcherTest, NoLogLineCarriesATokenOrAKey) {
    EventDispatcher& dispatcher = makeDispatcher(fakeSession());
    m_cloud->script(COLLECTOR, {answer(500)});
    queueEvents(3);
    runPass(dispatcher);
    runPass(dispatcher);
    // After two refused passes, no log line may contain the server's token marker.
    for (const auto& line : env.log().lines()) EXPECT_EQ(line.find(cloud::CloudServer::TOKEN_MARKER), std::string::npos) << line;
}

} // namespace
} // namespace kcs::analytics
