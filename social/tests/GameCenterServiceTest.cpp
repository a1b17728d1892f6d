/*
 * Tests for GameCenterService, called both directly and through the Social facade and the manager
 * queue. The fixture's scripted player stands in for the platform: it signs in, supplies friends
 * and player records with optional errors, fires the authenticate handler and can answer on
 * another thread. Error codes checked are 2002 when signed out, 2003 for an unknown request type
 * and 2004 when a friends lookup fails.
 */
#include "SocialTestFixture.h"

#include <atomic>
#include <thread>

#include "host/GameCenterService.h"
#include "host/base/RunLoop.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"

namespace kcs {
namespace {

class GameCenterServiceTest : public SocialTest {
protected:
    GameCenterServiceTest() {
        std::vector<Social::Service> services = {Social::PLATFORM};
        // Registers a GameCenterService with the manager for facade calls; the `service` member is
        // a separate instance that the tests call directly.
        social->configure(services);
    }
    // Members are initialised before the constructor body runs, so `social` is ready when
    // configure is called.
    Social* social = Social::getInstance();
    GameCenterService service;
};

TEST_F(GameCenterServiceTest, SignedOutRequestsAnswerAtOnceWith2002) {
    EXPECT_EQ(service.serviceName(), "Platform");
    EXPECT_EQ(service.displayName(), "Game Center");
    ResponsePtr answer;
    service.startRequest(std::make_shared<SocialGetUserProfileRequest>(), [&](const ResponsePtr& r) { answer = r; });
    // The signed-out answer must arrive synchronously, before startRequest returns.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, (PlatformError{"Platform", 2002}));

    int answers = 0;
    // The facade turns the error response into status 2 and must call back exactly once.
    social->getUserProfile(Social::PLATFORM, [&](const Social::GetUserProfileResponse& r) {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.service, Social::PLATFORM);
        ++answers;
    });
    EXPECT_EQ(answers, 1);
}

TEST_F(GameCenterServiceTest, ProfileAndUnknownRequestsWhileSignedIn) {
    player.signInForTesting("G:42", "Ann");
    EXPECT_TRUE(social->isLoggedIn(Social::PLATFORM));
    Social::GetUserProfileResponse profile;
    social->getUserProfile(Social::PLATFORM, [&](const Social::GetUserProfileResponse& r) { profile = r; });
    EXPECT_EQ(profile.status, 1);
    EXPECT_EQ(profile.service, Social::PLATFORM);
    EXPECT_EQ(profile.socialNetworkReturnCode, 0);
    EXPECT_EQ(profile.user.userId, "G:42");
    EXPECT_EQ(profile.user.name, "Ann");
    // The signed-in name fills both name and userName.
    EXPECT_EQ(profile.user.userName, "Ann");

    ResponsePtr answer;
    service.startRequest(std::make_shared<SocialSharingRequest>(), [&](const ResponsePtr& r) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, (PlatformError{"Platform", 2003}));
    EXPECT_EQ(platformLines(), std::vector<std::string>{"GameCenterService - Unknown request type: SocialSharingRequest"});
}

TEST_F(GameCenterServiceTest, Friends) {
    player.signInForTesting("G:1", "Me");
    struct Case {
        int friendsType;
        std::vector<std::string> ids;
        std::optional<host::game::Error> friendsError;
        std::optional<host::game::Error> playersError;
        int status;
        std::vector<std::array<std::string, 3>> friends; // id, name, user name
    };
    // Type 0 returns ids only, with empty names, while type 1 also fills name and user name from
    // the player records. A friends error or a players error gives 2004 and no result.
    std::vector<Case> cases = {
        {0, {}, std::nullopt, std::nullopt, 1, {}},
        {0, {"a", "b"}, std::nullopt, std::nullopt, 1, {{"a", "", ""}, {"b", "", ""}}},
        {1, {"a", "b"}, std::nullopt, std::nullopt, 1, {{"a", "Ay", "aa"}, {"b", "Bee", "bb"}}},
        {0, {"a"}, host::game::Error{"GK", 3}, std::nullopt, 2, {}},
        {1, {"a"}, std::nullopt, host::game::Error{"GK", 4}, 2, {}},
    };
    player.scriptPlayersForTesting({{"a", "Ay", "aa"}, {"b", "Bee", "bb"}});
    for (const auto& c : cases) {
        player.scriptFriendsForTesting(c.ids, c.friendsError);
        // Re-scripted on each case so the previous case's error does not carry over.
        player.scriptPlayersForTesting({{"a", "Ay", "aa"}, {"b", "Bee", "bb"}}, c.playersError);
        auto request = std::make_shared<SocialGetFriendsRequest>();
        request->friendsType = c.friendsType;
        ResponsePtr answer;
        service.startRequest(request, [&](const ResponsePtr& r) { answer = r; });
        ASSERT_TRUE(answer);
        if (c.status == 2) {
            EXPECT_EQ(answer->error, (PlatformError{"Platform", 2004}));
            EXPECT_FALSE(answer->result);
            continue;
        }
        EXPECT_FALSE(answer->error);
        auto result = std::dynamic_pointer_cast<SocialGetFriendsResult>(answer->result);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->friends.size(), c.friends.size());
        for (size_t i = 0; i < c.friends.size(); ++i) {
            EXPECT_EQ(result->friends[i].userId, c.friends[i][0]);
            EXPECT_EQ(result->friends[i].name.value_or(""), c.friends[i][1]);
            EXPECT_EQ(result->friends[i].userName.value_or(""), c.friends[i][2]);
        }
    }
}

TEST_F(GameCenterServiceTest, LoginPresentsTheSignInScreenAndAnswersOnce) {
    auto root = std::make_shared<host::ui::ViewController>();
    auto presented = std::make_shared<host::ui::ViewController>();
    auto window = std::make_shared<host::ui::Window>(host::ui::Application::sharedApplication().screenBounds());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // runFor(0) lets queued UI work such as making the window key run before the next step.
    host::base::MainRunLoop::shared().runFor(0);
    root->presentViewController(presented, false, nullptr);
    host::base::MainRunLoop::shared().runFor(0);
    EXPECT_EQ(SocialServiceUtils::topViewController(), presented);

    std::vector<std::pair<bool, std::string>> answers;
    social->login(Social::PLATFORM, [&](bool success, const std::string& id) { answers.emplace_back(success, id); });
    EXPECT_TRUE(answers.empty());
    auto signIn = std::make_shared<host::ui::ViewController>();
    // A view controller from the handler must be shown on top of the topmost presented controller,
    // while login stays unanswered.
    player.callAuthenticateHandlerForTesting(signIn, std::nullopt);
    EXPECT_EQ(presented->presentedViewController(), signIn);
    EXPECT_TRUE(answers.empty());
    host::base::MainRunLoop::shared().runFor(1000);

    player.signInForTesting("G:7", "Ann");
    // A success followed by a later error must still produce only the first answer.
    player.callAuthenticateHandlerForTesting(nullptr, std::nullopt);
    player.callAuthenticateHandlerForTesting(nullptr, host::game::Error{"GK", 2});
    EXPECT_EQ(answers, (std::vector<std::pair<bool, std::string>>{{true, "G:7"}}));

    // Already signed in: answered at once, no handler set.
    social->login(Social::PLATFORM, [&](bool success, const std::string& id) { answers.emplace_back(success, id); });
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_EQ(player.callsForTesting(), std::vector<std::string>{"setAuthenticateHandler"});
}

TEST_F(GameCenterServiceTest, SignedOutLoginFailsWith2002) {
    std::vector<bool> answers;
    social->login(Social::PLATFORM, [&](bool success, const std::string& id) {
        EXPECT_EQ(id, "");
        answers.push_back(success);
    });
    // An error with no sign-in must fail once with an empty id.
    player.callAuthenticateHandlerForTesting(nullptr, host::game::Error{"GK", 2});
    EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(GameCenterServiceTest, AnswersFromAnotherThreadWhileTheMainThreadStartsRequests) {
    player.signInForTesting("G:1", "Me");
    player.scriptFriendsForTesting({"a", "b"});
    player.scriptPlayersForTesting({{"a", "Ay", "aa"}, {"b", "Bee", "bb"}});
    // Answers arrive on another thread while the main thread keeps queueing requests, so the
    // counters are atomic.
    player.setAnswerModeForTesting(host::game::AnswerMode::OTHER_THREAD);
    std::atomic<int> facadeAnswers = 0;
    std::atomic<int> managerAnswers = 0;
    constexpr int ROUNDS = 20;
    for (int i = 0; i < ROUNDS; ++i) {
        Social::GetFriendsRequest request;
        request.friendsType = i % 2;
        social->getFriends(request, Social::PLATFORM, [&](const Social::GetFriendsResponse& r) {
            EXPECT_EQ(r.friends.size(), 2u);
            ++facadeAnswers;
        });
        // "Nope" is unregistered and counts down at once; the handler still waits for Platform and
        // gets two responses.
        manager.startRequest(std::make_shared<SocialGetFriendsRequest>(), {"Platform", "Nope"},
                             [&](const Responses& r) {
                                 EXPECT_EQ(r.size(), 2u);
                                 ++managerAnswers;
                             });
    }
    // Flushes every held answer, after which both paths must have answered every round.
    player.answerPendingForTesting();
    EXPECT_EQ(facadeAnswers, ROUNDS);
    EXPECT_EQ(managerAnswers, ROUNDS);
}

} // namespace
} // namespace kcs
