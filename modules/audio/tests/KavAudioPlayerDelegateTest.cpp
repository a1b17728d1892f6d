/*
 * Drives KavAudioPlayerDelegate through the shared AudioSession's testing hooks. Those hooks post
 * interruptions, record each setActive argument and make the next call fail or throw. The handlers
 * write to a global journal, noting whether the session was active at that moment and which thread
 * called them. RecordCapture gathers log records so the tests can check each failure's tag,
 * function, line value, level and message.
 */
#include "audio/KavAudioPlayerDelegate.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/media/AudioSession.h"
#include "lang/Log.h"

namespace pf {
namespace {

using host::media::AudioSession;

// What the handlers saw, in order: "begin" or "end", and whether the session was active then.
std::mutex journalMutex;
// Entries look like "begin inactive" or "end active", in call order.
std::vector<std::string> journal;
// One thread id per handler call, in the same order as the journal.
std::vector<std::thread::id> handlerThreads;

// Takes the mutex because a handler can run on a thread other than the test's own.
void note(const char* what) {
    std::lock_guard lock(journalMutex);
    // Reading the session state at call time shows the order of activation and handler call.
    journal.push_back(std::string(what) + (AudioSession::sharedInstance().isActive() ? " active" : " inactive"));
    handlerThreads.push_back(std::this_thread::get_id());
}
void onBegin() { note("begin"); }
void onEnd() { note("end"); }

struct LoggedRecord {
    std::string tag;
    std::string function;
    int line;
    int level;
    std::string message;
};

// Listens for its whole lifetime, so construct it before any call whose log output is to be
// checked.
class RecordCapture : public lang::log::Listener {
public:
    RecordCapture() { lang::log::addListener(this); }
    ~RecordCapture() override { lang::log::removeListener(this); }
    void onLog(const lang::log::Record& record) override {
        std::lock_guard lock(m_mutex);
        // A record may have no function; that case is stored as an empty string.
        records.push_back({record.tag, record.function ? record.function : "", record.line, record.level, record.message});
    }
    std::vector<LoggedRecord> records;

private:
    std::mutex m_mutex;
};

class KavAudioPlayerDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Runs before and after each test, so the shared session and the global journal carry nothing
    // over from one test to the next.
    static void reset() {
        AudioSession::sharedInstance().resetForTesting();
        std::lock_guard lock(journalMutex);
        journal.clear();
        handlerThreads.clear();
    }
    // The arguments of each setActive call made since the last reset, in order.
    static std::vector<bool> sessionCalls() { return AudioSession::sharedInstance().setActiveCallsForTesting(); }
};

TEST_F(KavAudioPlayerDelegateTest, ABeginningCallsOnlyTheBeginHandler) {
    auto delegate = KavAudioPlayerDelegate::initWithBeginIterruptionHandler(onBegin, onEnd);
    AudioSession::sharedInstance().postInterruptionForTesting(host::media::AUDIO_SESSION_INTERRUPTION_TYPE_BEGAN);
    EXPECT_EQ(journal, std::vector<std::string>{"begin inactive"});
    // A beginning never touches the session.
    EXPECT_TRUE(sessionCalls().empty());
}

TEST_F(KavAudioPlayerDelegateTest, AnEndActivatesTheSessionBeforeTheEndHandler) {
    auto delegate = KavAudioPlayerDelegate::initWithBeginIterruptionHandler(onBegin, onEnd);
    AudioSession::sharedInstance().postInterruptionForTesting(host::media::AUDIO_SESSION_INTERRUPTION_TYPE_ENDED);
    EXPECT_EQ(journal, std::vector<std::string>{"end active"});
    EXPECT_EQ(sessionCalls(), std::vector<bool>{true});
}

TEST_F(KavAudioPlayerDelegateTest, OtherTypesAndOtherNotificationsDoNothing) {
    auto delegate = KavAudioPlayerDelegate::initWithBeginIterruptionHandler(onBegin, onEnd);
    // Neither value is the began or the ended type.
    AudioSession::sharedInstance().postInterruptionForTesting(2);
    AudioSession::sharedInstance().postInterruptionForTesting(7);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(sessionCalls().empty());
}

TEST_F(KavAudioPlayerDelegateTest, AnInterruptionFromAnotherThreadIsHandledOnThatThread) {
    auto delegate = KavAudioPlayerDelegate::initWithBeginIterruptionHandler(onBegin, onEnd);
    std::thread::id poster;
    std::thread other([&] {
        poster = std::this_thread::get_id();
        AudioSession::sharedInstance().postInterruptionForTesting(host::media::AUDIO_SESSION_INTERRUPTION_TYPE_BEGAN);
        AudioSession::sharedInstance().postInterruptionForTesting(host::media::AUDIO_SESSION_INTERRUPTION_TYPE_ENDED);
    });
    other.join();
    EXPECT_EQ(journal, (std::vector<std::string>{"begin inactive", "end active"}));
    // Each handler runs directly on the posting thread, so both entries carry that thread's id.
    EXPECT_EQ(handlerThreads, (std::vector<std::thread::id>{poster, poster}));
}

TEST_F(KavAudioPlayerDelegateTest, DestructionDeactivatesTheSessionAndEndsTheWatch) {
    auto delegate = KavAudioPlayerDelegate::initWithBeginIterruptionHandler(onBegin, onEnd);
    // The destructor's one setActive(false) call is the only call to the session.
    delegate.reset();
    EXPECT_EQ(sessionCalls(), std::vector<bool>{false});
    AudioSession::sharedInstance().postInterruptionForTesting(host::media::AUDIO_SESSION_INTERRUPTION_TYPE_BEGAN);
    // Nothing is journaled, since the watch ended with the object.
    EXPECT_TRUE(journal.empty());
}

TEST_F(KavAudioPlayerDelegateTest, NullHandlersAreSkipped) {
    auto delegate = KavAudioPlayerDelegate::initWithBeginIterruptionHandler(nullptr, nullptr);
    AudioSession::sharedInstance().postInterruptionForTesting(host::media::AUDIO_SESSION_INTERRUPTION_TYPE_BEGAN);
    AudioSession::sharedInstance().postInterruptionForTesting(host::media::AUDIO_SESSION_INTERRUPTION_TYPE_ENDED);
    // The session is still reactivated even when there is no end handler to call.
    EXPECT_EQ(sessionCalls(), std::vector<bool>{true});
    EXPECT_TRUE(journal.empty());
}

TEST_F(KavAudioPlayerDelegateTest, FailuresAreLoggedWithTheirTagFunctionAndLine) {
    RecordCapture capture;
    auto delegate = KavAudioPlayerDelegate::initWithBeginIterruptionHandler(onBegin, onEnd);
    auto& session = AudioSession::sharedInstance();

    // The first call fails with an error; its record carries the value of SET_ACTIVE_FAILED_LINE
    // and the error's description.
    session.failNextSetActiveForTesting(host::media::MediaError{"NSOSStatusErrorDomain", 560030580, "the session is busy"});
    delegate->setAudioSessionActive(true);
    // The second call throws; its record carries the value of SET_ACTIVE_THREW_LINE and the
    // exception's text.
    session.throwNextSetActiveForTesting("no audio hardware");
    delegate->setAudioSessionActive(true);
    session.failNextSetActiveForTesting(std::nullopt); // a failure without an error says nothing
    delegate->setAudioSessionActive(true);

    // Only two records, because the third, error-free failure is not logged.
    ASSERT_EQ(capture.records.size(), 2u);
    const char* function = "-[KavAudioPlayerDelegate setAudioSessionActive:]";
    EXPECT_EQ(capture.records[0].tag, "AudioSession");
    EXPECT_EQ(capture.records[0].function, function);
    EXPECT_EQ(capture.records[0].line, 78);
    EXPECT_EQ(capture.records[0].level, lang::log::ERROR);
    EXPECT_EQ(capture.records[0].message, "setActive failed: the session is busy");
    EXPECT_EQ(capture.records[1].tag, "AudioSession");
    EXPECT_EQ(capture.records[1].function, function);
    EXPECT_EQ(capture.records[1].line, 83);
    EXPECT_EQ(capture.records[1].level, lang::log::ERROR);
    EXPECT_EQ(capture.records[1].message, "setActive threw an execption: no audio hardware");
    // All three calls reached the session, whatever their outcome.
    EXPECT_EQ(sessionCalls(), (std::vector<bool>{true, true, true}));

    // Destruction fails quietly too.
    session.throwNextSetActiveForTesting("gone");
    // The throw inside the destructor is caught and logged as a third record; nothing escapes the
    // reset.
    delegate.reset();
    EXPECT_EQ(capture.records.size(), 3u);
}

} // namespace
} // namespace pf
