/*
 * Tests the local player singleton: sign-in and sign-out, calling the kept authenticate handler,
 * and scripted friend and player loads answered in each answer mode, with the log of calls checked
 * at the end. The fixture resets the singleton on construction and destruction, so state and
 * threads from one test never reach the next.
 */
#include "host/game/LocalPlayer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using host::game::AnswerMode;
using host::game::Error;
using host::game::LocalPlayer;
using host::game::Player;

class LocalPlayerTest : public ::testing::Test {
protected:
    LocalPlayerTest() { player.resetForTesting(); }
    ~LocalPlayerTest() override { player.resetForTesting(); }
    LocalPlayer& player = LocalPlayer::localPlayer();
};

TEST_F(LocalPlayerTest, SignInOutAndHandler) {
    EXPECT_FALSE(player.isAuthenticated());
    player.signInForTesting("G:1", "Ann");
    EXPECT_TRUE(player.isAuthenticated());
    EXPECT_EQ(player.playerID(), "G:1");
    EXPECT_EQ(player.alias(), "Ann");
    int calls = 0;
    std::optional<Error> seen;
    player.setAuthenticateHandler([&](const auto& controller, const auto& error) {
        EXPECT_EQ(controller, nullptr);
        seen = error;
        ++calls;
    });
    player.callAuthenticateHandlerForTesting(nullptr, Error{"x", 1});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, (Error{"x", 1}));
    player.signOutForTesting();
    EXPECT_FALSE(player.isAuthenticated());
    // Sign-in, sign-out and calling the handler are not logged, so setting the handler is the only
    // call recorded.
    EXPECT_EQ(player.callsForTesting(), std::vector<std::string>{"setAuthenticateHandler"});
}

TEST_F(LocalPlayerTest, LoadsAnswerAsScriptedInEachMode) {
    player.scriptFriendsForTesting({"a", "b"});
    player.scriptPlayersForTesting({{"b", "Bee", "bb"}, {"a", "Ay", "aa"}, {"z", "Zed", "zz"}});
    std::vector<std::string> ids;
    player.loadFriends([&](const auto& got, const auto& error) {
        EXPECT_FALSE(error);
        ids = got;
    });
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));

    player.setAnswerModeForTesting(AnswerMode::LATER);
    std::vector<Player> players;
    LocalPlayer::loadPlayersForIdentifiers(ids, [&](const auto& got, const auto&) { players = got; });
    // LATER holds the answer back, so nothing is filled in until the pending answers run.
    EXPECT_TRUE(players.empty());
    player.answerPendingForTesting();
    ASSERT_EQ(players.size(), 2u);
    // Records come back in scripted order, b before a, and z is left out because it was not asked
    // for.
    EXPECT_EQ(players[0].displayName, "Bee");

    player.setAnswerModeForTesting(AnswerMode::OTHER_THREAD);
    player.scriptFriendsForTesting({}, Error{"GKErrorDomain", 3});
    std::thread::id answeredOn;
    std::optional<Error> failure;
    player.loadFriends([&](const auto&, const auto& error) {
        answeredOn = std::this_thread::get_id();
        failure = error;
    });
    player.answerPendingForTesting();
    // The completion ran on a thread of its own, which answerPendingForTesting joined before these
    // reads.
    EXPECT_NE(answeredOn, std::this_thread::get_id());
    // The scripted error reaches the completion along with an empty list of ids.
    EXPECT_EQ(failure, (Error{"GKErrorDomain", 3}));
    EXPECT_EQ(player.callsForTesting(),
              (std::vector<std::string>{"loadFriends", "loadPlayers:a,b", "loadFriends"}));
}

} // namespace
