#include "core/Configuration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CloudSession.h"
#include "JobSync.h"
#include "StandInSession.h"
#include "cloud/CloudServer.h"
#include "core/Exception.h"
#include "core/Registry.h"
#include "core/detail/ConfigurationValues.h"
#include "io/FileSystem.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/Fixture.h"

namespace kcs {
namespace {

using jobsync::Notes;
using standin::StandInSession;
using testcloud::TestService;
using testcloud::updateUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using util::JSON;

// The only endpoint these tests script and count, in the "/<service>/<version>/<path>" form the
// cloud scripts.
constexpr const char* PATH = "/configuration/1.0/sessions/my";
// Cloud value key where update and taken answers keep the whole document, as {"config":{...}}.
constexpr const char* STORED_KEY = "session_configuration";
// Exact message expected when a config value is null, an array or an object.
constexpr const char* UNSUPPORTED =
    "JSON parse error when parsing session configuration: unsupported property value type";

// The loopback cloud's default app, with a configuration of every kind it serves.
cloud::CloudData cloudData() {
    // Holds one value of each kind Configuration turns into text;
    // TheStandInsConfigurationArrivesAsTexts reads them back after a real login.
    cloud::CloudData data = cloud::CloudData::defaults();
    data.apps[0].config = {{"flag", true},
                           {"count", int64_t{12}},
                           {"ratio", 2.75},
                           {"name", std::string("x")},
                           {"minus", int64_t{-1}}};
    return data;
}

// What reached a configuration's callbacks, as notes: "value k=v", "error m", "success".
struct Outcome {
    // Callbacks capture this, so an Outcome must outlive every callback that may still run; the
    // tests declare it before the configuration or owner.
    Notes notes;
    // A key with no value still answers, with an empty text, as in "value missing=".
    Configuration::ValueCallback onValue() {
        return [this](const std::string& key, const std::string& value) { notes.add("value " + key + "=" + value); };
    }
    Configuration::ErrorCallback onError() {
        return [this](const std::string& message) { notes.add("error " + message); };
    }
    std::function<void()> onSuccess() {
        return [this] { notes.add("success"); };
    }
    // Runs updates until `count` notes have arrived; then the notes.
    std::vector<std::string> waitFor(size_t count) {
        // EXPECT rather than ASSERT, so a timeout still returns whatever notes arrived for the
        // caller's own check.
        EXPECT_TRUE(updateUntil([&] { return notes.get().size() >= count; }));
        return notes.get();
    }
};

class ConfigurationTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        io::resetRootsForTesting();
        std::string error;
        // Counts every request the server has answered; compared with requests(), this lets a test
        // wait until nothing is in flight before it rescripts.
        m_cloud.setRequestLogger([this](const std::string&) { ++m_answered; });
        ASSERT_TRUE(m_cloud.start(error)) << error;
        m_session = std::make_shared<StandInSession>(m_cloud.baseUrl(), standin::APP_ID, standin::APP_SECRET);
        m_session->setToken("scripted"); // enough for scripted answers; a test that needs more logs in
    }
    void TearDown() override { io::resetRootsForTesting(); }

    void script(std::vector<cloud::ScriptedAnswer> answers) { m_cloud.script(PATH, std::move(answers)); }
    // times is how many requests this answer serves; ScriptedAnswer::ALWAYS keeps it for every
    // later one.
    static cloud::ScriptedAnswer answer(int status, const std::string& body, int times = 1) {
        cloud::ScriptedAnswer scripted;
        scripted.times = times;
        scripted.status = status;
        scripted.body = body;
        scripted.headers = {{"Content-Type", "application/json"}};
        return scripted;
    }
    // Counts every request recorded for PATH, including ones answered 401 (see the expired-token
    // test).
    size_t requests() { return m_cloud.requests(PATH).size(); }
    // Bounded wait, since fetches send from another thread.
    bool requestsReach(size_t count) { return m_cloud.waitForRequests(PATH, count); }

    // A configuration restored from what an earlier one stored for {"old": "1"}.
    std::unique_ptr<Configuration> restoredConfiguration() {
        // The temporary only writes {"config":{"old":"1"}} under STORED_KEY and is gone at the end
        // of the statement, so the returned instance holds "old"="1" but has never fetched.
        Configuration(m_session).update(JSON::parse(R"({"old":"1"})"));
        auto configuration = std::make_unique<Configuration>(m_session);
        configuration->loadStored();
        return configuration;
    }

    cloud::CloudServer m_cloud{cloudData()};
    // Requests the stand-in has answered.
    std::atomic<size_t> m_answered{0};
    core::SessionRefreshHookHandle m_hook = StandInSession::installHook();
    std::shared_ptr<StandInSession> m_session;
};

TEST_F(ConfigurationTest, ValuesBecomeTextsAndNegativeNumbersKeepTheirSign) {
    Configuration configuration(m_session);
    configuration.update(JSON::parse(R"({"a":true,"b":12,"c":2.75,"d":"x","e":-1,"f":false,"g":-2.5})"));
    // Booleans become "true"/"false", integers keep their sign, fractions are cut toward zero
    // (2.75 gives "2", -2.5 gives "-2"), and an absent key gives "".
    const std::vector<std::pair<std::string, std::string>> table = {
        {"a", "true"}, {"b", "12"}, {"c", "2"}, {"d", "x"}, {"e", "-1"}, {"f", "false"}, {"g", "-2"}, {"absent", ""},
    };
    for (const auto& [key, text] : table) EXPECT_EQ(configuration.get(key), text) << key;
}

TEST_F(ConfigurationTest, UpdateWithAnUnsupportedValueThrowsAndChangesNothing) {
    const std::string stored = R"({"config":{"old":"1"}})";
    // Every request is answered 503, so the fetch below cannot replace values and only its request
    // is counted.
    script({answer(503, "{}", cloud::ScriptedAnswer::ALWAYS)});
    // Each document also carries a valid "a", showing that the whole update is refused rather than
    // its valid part kept.
    for (const char* config : {R"({"a":"x","n":null})", R"({"a":"x","l":[1]})", R"({"a":"x","o":{"p":1}})"}) {
        auto configuration = restoredConfiguration();
        try {
            configuration->update(JSON::parse(config));
            ADD_FAILURE() << config << " was taken";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), UNSUPPORTED) << config;
        }
        EXPECT_EQ(configuration->get("old"), "1") << config;
        EXPECT_EQ(configuration->get("a"), "") << config;
        EXPECT_EQ(core::getCloudValue(STORED_KEY), stored) << config;
        // Still never fetched: the next fetch asks the service.
        const size_t before = requests();
        // Answers at once from memory and, since nothing was ever fetched, also sends a request.
        EXPECT_EQ(configuration->fetch("old"), "1");
        EXPECT_TRUE(requestsReach(before + 1)) << config;
    }
}

TEST_F(ConfigurationTest, UpdateWithANonObjectThrowsBadType) {
    auto configuration = restoredConfiguration();
    // A root that is not an object throws JSON::BadType, not the UNSUPPORTED Exception.
    for (const char* config : {"5", R"("text")", "[1]", "null"}) {
        EXPECT_THROW(configuration->update(JSON::parse(config)), JSON::BadType) << config;
    }
    EXPECT_EQ(configuration->get("old"), "1");
    EXPECT_EQ(core::getCloudValue(STORED_KEY), R"({"config":{"old":"1"}})");
}

TEST_F(ConfigurationTest, UpdateStoresCompactSortedTextThatANewInstanceRestores) {
    // Stored compact with keys sorted ("b","a" in, "a","b" out), and 1 stays a number in the
    // document though get gives "1".
    Configuration(m_session).update(JSON::parse(R"({"b":1,"a":"x"})"));
    EXPECT_EQ(core::getCloudValue(STORED_KEY), R"({"config":{"a":"x","b":1}})");

    script({answer(200, R"({"config":{"a":"fetched"}})")});
    Configuration restored(m_session);
    // Nothing is in memory until loadStored runs.
    EXPECT_EQ(restored.get("a"), "");
    restored.loadStored();
    EXPECT_EQ(restored.get("b"), "1");
    // Restored values are not a fetch: the first fetch answers them and still asks once.
    EXPECT_EQ(restored.fetch("a"), "x");
    ASSERT_TRUE(requestsReach(1));
    // The fetched answer replaces the restored values; fetch then answers from memory, so
    // requests() stays 1.
    EXPECT_TRUE(updateUntil([&] { return restored.get("a") == "fetched"; }));
    EXPECT_EQ(restored.fetch("a"), "fetched");
    EXPECT_EQ(requests(), 1u);
}

TEST_F(ConfigurationTest, LoadStoredWithNothingReadableStoredChangesNothing) {
    // Only "[1]" is read and, lacking an Object "config", empties the values; the others fail to
    // parse or hold a null and leave "kept".
    for (const char* stored : {"", "not json", "[1]", R"({"config":{"n":null}})"}) {
        Configuration configuration(m_session);
        configuration.update(JSON::parse(R"({"kept":"1"})"));
        core::setCloudValue(STORED_KEY, stored);
        configuration.loadStored();
        // A readable document without an Object "config" holds no values.
        EXPECT_EQ(configuration.get("kept"), stored == std::string("[1]") ? "" : "1") << stored;
    }
}

TEST_F(ConfigurationTest, AnswersAreTakenWholeOnlyWithASuccessStatus) {
    // Takes the parser's own message so the expected error text is not written out here.
    const std::string notJson = [] {
        try {
            JSON::parse("not json");
        } catch (const JSON::ParseError& e) {
            return std::string(e.what());
        }
        return std::string();
    }();
    struct Case {
        int status;
        std::string body;
        std::string outcome;
        bool taken; // values replaced (emptied) and the body stored
    };
    // Any 2xx answer is taken, even without an Object "config"; a non-2xx status reports "status
    // reason"; unparseable text or an unsupported value reports the error and changes nothing.
    const std::vector<Case> cases = {
        {200, "{}", "success", true},
        {200, R"({"config":5})", "success", true},
        {201, R"([1,2])", "success", true},
        {503, "{}", "error 503 Service Unavailable", false},
        {404, R"({"config":{}})", "error 404 Not Found", false},
        {200, "not json", "error " + notJson, false},
        {200, R"({"config":{"n":null}})", std::string("error ") + UNSUPPORTED, false},
    };
    for (const Case& c : cases) {
        m_cloud.clearScripts();
        m_cloud.clearRequests();
        m_answered = 0;
        // The follow-up fetch meets a permanent 503, so a refused case cannot be taken later by
        // accident.
        script({answer(c.status, c.body), answer(503, "{}", cloud::ScriptedAnswer::ALWAYS)});
        auto configuration = restoredConfiguration();
        Outcome outcome;
        configuration->fetchConfiguration(outcome.onSuccess(), outcome.onError());
        EXPECT_THAT(outcome.waitFor(1), ElementsAre(c.outcome)) << c.body;
        EXPECT_EQ(configuration->get("old"), c.taken ? "" : "1") << c.body;
        // A taken body is stored exactly as sent, e.g. "[1,2]" for the 201 case.
        EXPECT_EQ(core::getCloudValue(STORED_KEY), c.taken ? c.body : R"({"config":{"old":"1"}})") << c.body;
        // A taken answer counts as the fetch; a refused one leaves the next fetch to ask again.
        configuration->fetch("old");
        if (c.taken) {
            EXPECT_EQ(requests(), 1u) << c.body;
        } else {
            EXPECT_TRUE(requestsReach(2)) << c.body;
        }
        // The next case's script must not answer a request of this one.
        EXPECT_TRUE(updateUntil([&] { return m_answered.load() == requests(); })) << c.body;
    }
}

TEST_F(ConfigurationTest, TheStandInsConfigurationArrivesAsTexts) {
    // Unscripted requests get the cloud's own configuration, which needs a real token rather than
    // "scripted".
    ASSERT_TRUE(m_session->login());
    Configuration configuration(m_session);
    Outcome outcome;
    configuration.fetch("flag", outcome.onValue(), outcome.onError());
    EXPECT_THAT(outcome.notes.get(), IsEmpty()); // never called back before it returns
    EXPECT_THAT(outcome.waitFor(1), ElementsAre("value flag=true"));
    EXPECT_EQ(configuration.get("count"), "12");
    EXPECT_EQ(configuration.get("ratio"), "2");
    EXPECT_EQ(configuration.get("name"), "x");
    EXPECT_EQ(configuration.get("minus"), "-1");
    // The stored document keeps typed values; "name" is read back as a JSON string.
    EXPECT_EQ(JSON::parse(core::getCloudValue(STORED_KEY)).at("config").at("name").getString(), "x");
}

TEST_F(ConfigurationTest, FetchesBeforeTheFirstAnswerEachSendAndEachCallerGetsItsValue) {
    // Two identical answers, since both fetches start before any answer and each sends; the third
    // serves fetchConfiguration below.
    script({answer(200, R"({"config":{"a":"1","b":"first"}})"), answer(200, R"({"config":{"a":"1","b":"first"}})"),
            answer(200, R"({"config":{"c":"2"}})")});
    Configuration configuration(m_session);
    Outcome outcome;
    configuration.fetch("a", outcome.onValue(), outcome.onError());
    configuration.fetch("missing", outcome.onValue(), outcome.onError());
    const auto notes = outcome.waitFor(2);
    // Unordered, because the two answers may be delivered in either order.
    EXPECT_THAT(notes, ::testing::UnorderedElementsAre("value a=1", "value missing="));
    EXPECT_EQ(requests(), 2u);

    // Once fetched, answered from memory at the next update, with no request.
    configuration.fetch("b", outcome.onValue(), outcome.onError());
    EXPECT_EQ(outcome.waitFor(3).back(), "value b=first");
    EXPECT_EQ(requests(), 2u);

    // A later answer replaces the values whole.
    Outcome second;
    configuration.fetchConfiguration(second.onSuccess(), second.onError());
    EXPECT_THAT(second.waitFor(1), ElementsAre("success"));
    EXPECT_EQ(configuration.get("a"), "");
    EXPECT_EQ(configuration.get("c"), "2");
}

TEST_F(ConfigurationTest, FailuresToSendEndInOnError) {
    // With drop set the request gets no usable answer, so the error text is not fixed and only its
    // prefix and non-emptiness are checked.
    script({[] {
        cloud::ScriptedAnswer dropped = answer(200, "{}");
        dropped.drop = true;
        return dropped;
    }()});
    {
        Configuration configuration(m_session);
        Outcome outcome;
        configuration.fetch("a", outcome.onValue(), outcome.onError());
        const auto notes = outcome.waitFor(1);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].rfind("error ", 0), 0u) << notes[0];
        EXPECT_GT(notes[0].size(), 6u);
    }
    {
        // A null session reports its error through each call without sending anything.
        Configuration configuration(nullptr);
        Outcome outcome;
        configuration.fetch("a", outcome.onValue(), outcome.onError());
        configuration.fetchConfiguration(outcome.onSuccess(), outcome.onError());
        EXPECT_THAT(outcome.waitFor(2),
                    ElementsAre("error Session is no longer available", "error Session is no longer available"));
    }
    {
        // An empty token is refused by the client before sending.
        m_session->setToken("");
        Configuration configuration(m_session);
        Outcome outcome;
        configuration.fetch("a", outcome.onValue(), outcome.onError());
        EXPECT_THAT(outcome.waitFor(1), ElementsAre("error AsyncHttpClient: access token is empty"));
    }
    // Only the dropped request reached the server; the null-session and empty-token cases sent
    // none.
    EXPECT_EQ(requests(), 1u);
}

TEST_F(ConfigurationTest, ExpiredTokenIsRefreshedOnceAndTheRequestSentAgain) {
    ASSERT_TRUE(m_session->login());
    // The current token is now rejected with 401; the hook's login makes it the second login, and
    // the request is sent once more.
    m_cloud.expireAccessTokens();
    Configuration configuration(m_session);
    Outcome outcome;
    configuration.fetchConfiguration(outcome.onSuccess(), outcome.onError());
    EXPECT_THAT(outcome.waitFor(1), ElementsAre("success"));
    EXPECT_EQ(m_session->logins(), 2);
    const auto sent = m_cloud.requests(PATH);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].status, 401);
    EXPECT_EQ(sent[1].status, 200);
    EXPECT_EQ(configuration.get("count"), "12");
}

TEST_F(ConfigurationTest, CallbacksOfADestroyedConfigurationAreDropped) {
    script({answer(200, R"({"config":{"a":"1"}})")});
    Outcome outcome;
    {
        // Destroyed before any update, so the value callback it posted never runs.
        Configuration configuration(m_session);
        configuration.update(JSON::parse(R"({"a":"1"})"));
        configuration.fetch("a", outcome.onValue(), outcome.onError());
    }
    {
        Configuration configuration(m_session);
        configuration.fetchConfiguration(outcome.onSuccess(), outcome.onError());
        // Polls without updates: the values arrive off the event thread, while callbacks wait for
        // updates that come only after destruction.
        ASSERT_TRUE(jobsync::eventually([&] { return configuration.get("a") == "1"; }));
    }
    // Three ticks give any surviving callback its chance to run; none may.
    for (int i = 0; i < 3; ++i) lang::event::EventProcessor::updateDefault(0.02f);
    EXPECT_THAT(outcome.notes.get(), IsEmpty());
}

TEST_F(ConfigurationTest, OwnerVariantCallbacksLiveAsLongAsTheOwner) {
    script({answer(200, R"({"config":{"a":"1"}})")});
    // Configurations given this owner post through it, tying their callbacks to its life instead
    // of their own.
    auto owner = std::make_unique<TestService>();
    Outcome outcome;
    {
        // Posted through the owner, so they outlive the configuration; the success step of a
        // fetch finds the configuration gone and answers nothing.
        Configuration configuration(m_session, owner.get());
        configuration.update(JSON::parse(R"({"a":"1"})"));
        configuration.fetch("a", outcome.onValue(), outcome.onError());
        Configuration fetching(m_session, owner.get());
        // Never fetched, so this one sends a request; its value step finds the configuration gone.
        fetching.fetch("a", outcome.onValue(), outcome.onError());
        ASSERT_TRUE(jobsync::eventually([&] { return fetching.get("a") == "1"; }));
    }
    EXPECT_THAT(outcome.waitFor(1), ElementsAre("value a=1"));
    for (int i = 0; i < 3; ++i) lang::event::EventProcessor::updateDefault(0.02f);
    EXPECT_THAT(outcome.notes.get(), ElementsAre("value a=1"));

    {
        Configuration configuration(m_session, owner.get());
        configuration.update(JSON::parse(R"({"a":"2"})"));
        configuration.fetch("a", outcome.onValue(), outcome.onError());
    }
    // Gone before the next update, so "value a=2", posted through it, is dropped.
    owner.reset();
    lang::event::EventProcessor::updateDefault(0.02f);
    EXPECT_THAT(outcome.notes.get(), ElementsAre("value a=1"));
}

TEST_F(ConfigurationTest, OwnerVariantCallbacksThatFetchWhileAnotherThreadFetchesNeverDeadlock) {
    TestService owner;
    Configuration configuration(m_session, &owner);
    configuration.update(JSON::parse(R"({"a":"1"})"));
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    // Keeps fetch, update and loadStored busy on a second thread while the callbacks below run on
    // the event thread.
    std::thread other([&] {
        while (!stop) {
            configuration.fetch("a", [](const std::string&, const std::string&) {}, {});
            configuration.update(JSON::parse(R"({"a":"1"})"));
            configuration.loadStored();
        }
    });
    // Every outer callback posts one inner fetch; all 200 inner answers must be counted, and a
    // deadlock would make updateUntil time out instead.
    constexpr int ROUNDS = 200;
    for (int round = 0; round < ROUNDS; ++round) {
        configuration.fetch(
            "a",
            [&](const std::string&, const std::string&) {
                // Runs under the owner's lock and asks the configuration again.
                configuration.fetch("a", [&](const std::string&, const std::string&) { ++answered; }, {});
            },
            {});
    }
    EXPECT_TRUE(updateUntil([&] { return answered.load() == ROUNDS; }));
    stop = true;
    other.join();
}

// Calls the document reader directly, without a session or a cloud.
TEST(ConfigurationDocumentTest, OnlyAnObjectConfigMemberGivesValues) {
    using core::detail::readConfigurationDocument;
    for (const char* text : {"{}", R"({"config":5})", R"({"config":[1]})", R"({"config":null})", "[1]", "7",
                             R"({"other":{"a":1}})"}) {
        // Readable documents whose "config" is missing or not an Object give no values rather than
        // throwing.
        EXPECT_TRUE(readConfigurationDocument(text).empty()) << text;
    }
    EXPECT_EQ(readConfigurationDocument(R"({"config":{"a":1,"b":"x"}})"),
              (core::detail::ConfigurationValues{{"a", "1"}, {"b", "x"}}));
    // Empty text is a parse error, while a nested array value throws Exception instead.
    EXPECT_THROW(readConfigurationDocument(""), JSON::ParseError);
    EXPECT_THROW(readConfigurationDocument(R"({"config":{"a":[]}})"), Exception);
}

} // namespace
} // namespace kcs
