/*
 * Tests of the social service manager and its helpers: which configured services it creates and
 * keeps, how it answers names it has no service for, and how its queue runs one request at a time.
 * The query-string parser and request converters are checked too. Each test starts from the
 * fixture's reset manager and signed-out local player.
 */
#include "SocialTestFixture.h"

namespace kcs {
namespace {



TEST_F(SocialTest, ConfigureCreatesOnlyKnownServicesOnce) {
    // Each case pairs a service list with the number of services the manager should then hold and
    // what isOtherEnabled should report; a duplicate counts once, and FACEBOOK and DIGITS create
    // none here.
    struct Case {
        std::vector<Social::Service> services;
        unsigned int count;
        bool otherEnabled;
    };
    std::vector<Case> cases = {
        {{Social::PLATFORM, Social::PLATFORM}, 1, false},
        {{Social::OTHERS, Social::Service(7)}, 0, false},
        {{Social::Service(7), Social::OTHERS}, 0, true},
        {{Social::FACEBOOK, Social::DIGITS}, 0, false},
        {{}, 0, false},
    };
    for (const auto& c : cases) {
        // Clears the previous case's services, so each count covers only this case's list.
        manager.resetForTesting();
        manager.configure(&c.services);
        EXPECT_EQ(manager.getNumOfServices(), c.count);
        EXPECT_EQ(manager.isOtherEnabled(), c.otherEnabled);
    }
    // Configuring the same list twice must keep the service object made the first time, and
    // Social's service list must match the configured one.
    std::vector<Social::Service> again = {Social::PLATFORM};
    manager.configure(&again);
    auto service = manager.socialServiceForName("Platform");
    ASSERT_NE(service, nullptr);
    manager.configure(&again);
    EXPECT_EQ(manager.socialServiceForName("Platform"), service);
    EXPECT_EQ(Social::getInstance()->getServices(), std::vector<Social::Service>{Social::PLATFORM});
}

TEST_F(SocialTest, UnknownNamesAnswerWithCode2000BesideTheServicesAnswers) {
    std::vector<Social::Service> services = {Social::PLATFORM};
    manager.configure(&services);
    std::vector<Responses> answers;
    // One handler call carries one response per name, in the order given; the Platform one fails
    // with 2002 because the fixture's player is signed out.
    manager.startRequest(std::make_shared<SocialGetUserProfileRequest>(), {"Platform", "Myspace"},
                         [&](const Responses& responses) { answers.push_back(responses); });
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].size(), 2u);
    EXPECT_EQ(answers[0][0]->error, (PlatformError{"Platform", 2002})); // signed out
    EXPECT_EQ(answers[0][1]->serviceName, "Myspace");
    EXPECT_EQ(answers[0][1]->error, (PlatformError{"Myspace", 2000}));
    EXPECT_EQ(platformLines(), (std::vector<std::string>{"response serviceName: Platform, error: Platform 2002",
                                                         "SocialServiceManager - unsupported service: Myspace"}));
}

TEST_F(SocialTest, QueuedRequestsRunOneAtATimeAndEmptyListsCompleteAtOnce) {
    std::vector<Social::Service> services = {Social::PLATFORM};
    manager.configure(&services);
    player.signInForTesting("G:1", "Ann");
    // With answers held back, the first request stays open at loadFriends and every later one
    // waits in the queue behind it.
    player.setAnswerModeForTesting(host::game::AnswerMode::LATER);
    std::vector<std::string> order;
    auto friends = std::make_shared<SocialGetFriendsRequest>();
    manager.startRequest(friends, {"Platform"}, [&](const Responses& r) { order.push_back("friends" + std::to_string(r.size())); });
    manager.startRequest(friends, {}, [&](const Responses& r) { order.push_back("empty" + std::to_string(r.size())); });
    manager.startRequest(friends, {"Nope"}, [&](const Responses& r) { order.push_back("unknown" + std::to_string(r.size())); });
    manager.startRequest(friends, {"Platform"}, nullptr); // no handler: the queue still moves on
    manager.startRequest(friends, {"Nope"}, [&](const Responses& r) { order.push_back("last" + std::to_string(r.size())); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(player.callsForTesting(), std::vector<std::string>{"loadFriends"});
    player.answerPendingForTesting();
    // The empty list completes with no responses and the unknown name with one; the request
    // without a handler adds nothing to the order but still issues the second loadFriends.
    EXPECT_EQ(order, (std::vector<std::string>{"friends1", "empty0", "unknown1", "last1"}));
    EXPECT_EQ(player.callsForTesting(), (std::vector<std::string>{"loadFriends", "loadFriends"}));

    // An unknown-only request completes inside the call, and the one after it starts.
    order.clear();
    manager.startRequest(friends, {"Nope"}, [&](const Responses& r) { order.push_back("now" + std::to_string(r.size())); });
    EXPECT_EQ(order, std::vector<std::string>{"now1"});
}

TEST_F(SocialTest, QueuePopOnEmptyReturnsNone) {
    Queue<int> queue(3);
    // On an empty queue both top and pop give null; items come out first in, first out.
    EXPECT_EQ(queue.pop(), nullptr);
    EXPECT_EQ(queue.top(), nullptr);
    queue.push(std::make_shared<int>(1));
    queue.push(std::make_shared<int>(2));
    EXPECT_EQ(*queue.top(), 1);
    EXPECT_EQ(*queue.pop(), 1);
    EXPECT_EQ(*queue.pop(), 2);
    EXPECT_EQ(queue.pop(), nullptr);
    EXPECT_EQ(queue.size(), 0u);
}

TEST_F(SocialTest, ParseURLQueryString) {
    struct Case {
        std::string query;
        StringMap expected;
    };
    // A later duplicate key wins, values are percent-decoded, and a part without '=' or with a
    // second '=' is dropped. An empty query gives an empty map, empty parts between ampersands are
    // skipped, a bare '=' yields an empty key and value, a bad escape drops its pair, and keys
    // stay undecoded.
    std::vector<Case> cases = {
        {"a=1&b=x%20y&c&d=1=2&a=3", {{"a", "3"}, {"b", "x y"}}},
        {"", {}},
        {"&&=", {{"", ""}}},
        {"k=%zz&ok=%C3%A9", {{"ok", "\xC3\xA9"}}},
        {"k%20=v", {{"k%20", "v"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(SocialServiceUtils::parseURLQueryString(c.query), c.expected) << c.query;
}

TEST_F(SocialTest, RequestConversionsSetOnlyWhatIsGiven) {
    Social::SharingRequest sharing;
    sharing.type = 4;
    sharing.url = "http://example.com/a";
    auto converted = SocialServiceUtils::convertSharingRequest(sharing);
    EXPECT_EQ(converted->sharingType, 4);
    // Fields left unset in the source come out as empty optionals rather than empty values.
    EXPECT_FALSE(converted->title);
    EXPECT_FALSE(converted->imageURL);
    ASSERT_TRUE(converted->url);
    EXPECT_EQ(converted->url->absoluteString(), "http://example.com/a");

    Social::AppRequest app;
    auto request = SocialServiceUtils::convertAppRequest(app);
    EXPECT_FALSE(request->customParams);
    app.customParams = {{"k", "v"}};
    EXPECT_EQ(SocialServiceUtils::convertAppRequest(app)->customParams, (StringMap{{"k", "v"}}));

    EXPECT_FALSE(SocialServiceUtils::convertGetFriendsRequest({})->pagination);
    EXPECT_FALSE(SocialServiceUtils::convertAppInviteRequest({"http://a", ""})->previewImageUrl);

    SocialUser user;
    user.userId = "u";
    user.customParams = StringMap{{"n", "new"}};
    Social::User record;
    record.name = "kept";
    record.customParams = {{"o", "old"}};
    // Writes into an existing record: given fields overwrite, unset ones such as name are kept,
    // and custom parameters are merged with the record's own.
    SocialServiceUtils::convertSocialUser(user, record);
    EXPECT_EQ(record.userId, "u");
    EXPECT_EQ(record.name, "kept");
    EXPECT_EQ(record.customParams, (std::map<std::string, std::string>{{"n", "new"}, {"o", "old"}}));
}

} // namespace
} // namespace kcs
