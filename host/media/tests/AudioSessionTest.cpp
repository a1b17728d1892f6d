/*
 * Tests of the shared audio session: activation requests are recorded in order, a scripted failure
 * or throw applies to one call only, and interruption notifications reach observers on the thread
 * that posts them. Every test uses the single shared instance, and MediaTest's tear-down resets
 * it.
 */
#include "MediaTestSupport.h"

#include "host/base/NotificationCenter.h"
#include "host/media/AudioSession.h"
#include "host/media/MediaNotifications.h"

#include <thread>
#include <vector>

namespace host::media {
namespace {

using AudioSessionTest = MediaTest;

TEST_F(AudioSessionTest, RecordsActivationRequests) {
    AudioSession& session = AudioSession::sharedInstance();
    EXPECT_TRUE(session.setActive(true));
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(session.setActive(false));
    EXPECT_FALSE(session.isActive());
    // The deactivation is recorded as well as the activation, in the order the calls were made.
    EXPECT_EQ(session.setActiveCallsForTesting(), (std::vector<bool>{true, false}));
}

TEST_F(AudioSessionTest, ScriptedFailuresApplyToTheNextCallOnly) {
    AudioSession& session = AudioSession::sharedInstance();
    MediaError busy{"NSOSStatusErrorDomain", 560030580, "the session is busy"};

    session.failNextSetActiveForTesting(busy);
    std::optional<MediaError> error;
    // The scripted error comes back through the out-parameter, and the session stays inactive.
    EXPECT_FALSE(session.setActive(true, &error));
    EXPECT_EQ(error, busy);
    EXPECT_FALSE(session.isActive());

    // A scripted failure with no error still makes the call fail, but leaves the out-parameter
    // empty, which the reset just below lets the next check see.
    session.failNextSetActiveForTesting(std::nullopt);
    error.reset();
    EXPECT_FALSE(session.setActive(true, &error));
    EXPECT_FALSE(error);

    session.throwNextSetActiveForTesting("no audio hardware");
    try {
        session.setActive(true);
        ADD_FAILURE() << "nothing thrown";
    } catch (const AudioSessionException& e) {
        EXPECT_STREQ(e.what(), "no audio hardware");
    }

    EXPECT_TRUE(session.setActive(true));
    // Four calls are recorded, so the two failed calls and the one that threw count as well as the
    // one that succeeded.
    EXPECT_EQ(session.setActiveCallsForTesting(), (std::vector<bool>{true, true, true, true}));
}

TEST_F(AudioSessionTest, InterruptionIsPostedOnTheCallingThread) {
    AudioSession& session = AudioSession::sharedInstance();
    std::vector<std::pair<uint64_t, bool>> seen; // type, on the main thread
    auto token = host::base::NotificationCenter::defaultCenter().addObserver(
        AUDIO_SESSION_INTERRUPTION_NOTIFICATION, &session, [&](const host::base::Notification& n) {
            // The observer records the type and whether it ran on the main thread; BEGAN is posted
            // first and ENDED second, so the expected list shows BEGAN as 1 and ENDED as 0.
            seen.emplace_back(std::any_cast<uint64_t>(n.userInfo.at(AUDIO_SESSION_INTERRUPTION_TYPE_KEY)),
                              host::base::isMainThread());
        });
    std::thread other([&] {
        session.postInterruptionForTesting(AUDIO_SESSION_INTERRUPTION_TYPE_BEGAN);
        session.postInterruptionForTesting(AUDIO_SESSION_INTERRUPTION_TYPE_ENDED);
    });
    // Both posts are already in `seen` once the thread is joined, which can only happen if each
    // one was delivered inside its post call on that thread.
    other.join();
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, bool>>{{1, false}, {0, false}}));
}

} // namespace
} // namespace host::media
