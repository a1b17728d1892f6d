/*
 * Tests of the Social facade over the service manager: its single instance, the mapping between
 * service names and numbers, and what callers get when no service answers. They also check how
 * service responses become Social responses and statuses, how login parameters and activation
 * reach a service, and the text forms of its records. ScriptedService answers with whatever
 * response a test sets on it.
 */
#include "SocialTestFixture.h"

#include <atomic>
#include <set>
#include <thread>

#include "core/AsyncServiceBase.h"
#include "lang/event/EventProcessor.h"

namespace kcs {
namespace {

using Service = Social::Service;

TEST_F(SocialTest, OneInstanceAlsoWhenEightThreadsAskFirst) {
    std::vector<Social*> seen(8);
    std::vector<std::thread> threads;
    // Any thread may be the first to call getInstance; all must get the same object.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = Social::getInstance(); });
    for (auto& thread : threads) thread.join();
    for (auto* instance : seen) EXPECT_EQ(instance, Social::getInstance());
}

TEST_F(SocialTest, ServiceNamesAndNumbers) {
    struct Case {
        std::string name;
        int number;
    };
    // Names map to 1 through 4 and back; matching is exact, so a case change or a trailing space
    // gives 0, and numbers without a name give an empty string.
    for (const auto& c : std::vector<Case>{{"Facebook", 1}, {"Others", 2}, {"Platform", 3}, {"Digits", 4}}) {
        EXPECT_EQ(Social::toService(c.name), c.number) << c.name;
        EXPECT_EQ(Social::toServiceName(Service(c.number)), c.name);
    }
    for (const char* other : {"", "platform", "Platform ", "Game Center"}) EXPECT_EQ(Social::toService(other), 0) << other;
    EXPECT_EQ(Social::toServiceName(Service(0)), "");
    EXPECT_EQ(Social::toServiceName(Service(7)), "");
}

TEST_F(SocialTest, MissingServicesAnswerInsideTheCall) {
    auto* social = Social::getInstance();
    EXPECT_EQ(social->getNumOfServices(), 0u);
    EXPECT_TRUE(social->getServices().empty());
    EXPECT_FALSE(social->isLoggedIn(Social::PLATFORM));
    social->logout(Social::PLATFORM);

    // With no services configured, each call still answers before returning, with status 2; an
    // out-of-range service comes back as 0.
    int answers = 0;
    social->share({}, Social::PLATFORM, [&](const Social::SharingResponse& response) {
        EXPECT_EQ(response.status, 2);
        EXPECT_EQ(response.service, Social::PLATFORM);
        EXPECT_EQ(response.socialNetworkReturnCode, -32767);
        ++answers;
    });
    social->getUserProfile(Service(7), [&](const Social::GetUserProfileResponse& response) {
        EXPECT_EQ(response.status, 2);
        EXPECT_EQ(response.service, 0);
        ++answers;
    });
    social->login(Service(7), [&](bool success, const std::string& userId) {
        EXPECT_FALSE(success);
        EXPECT_EQ(userId, "");
        ++answers;
    });
    EXPECT_EQ(answers, 3);
    // Across these calls, logout included, only one line is logged.
    EXPECT_EQ(platformLines(), std::vector<std::string>{"Service: '' appears to be invalid or unavailable"});
    social->getFriends({}, Social::PLATFORM, nullptr); // no callback, no answer, no crash
}

TEST_F(SocialTest, ResponseConversion) {
    struct Case {
        std::optional<PlatformError> error;
        std::optional<std::string> serviceName;
        std::optional<std::string> message;
        int status;
        int service;
        std::string text;
    };
    // An error gives status 2 and its message is copied; without one the status is 1; an
    // unrecognized or missing service name gives service 0; the return code stays 0 in every case.
    std::vector<Case> cases = {
        {PlatformError{"Platform", 1}, "Platform", "x", 2, 3, "x"},
        {std::nullopt, "Platform", std::nullopt, 1, 3, ""},
        {std::nullopt, "Game Center", std::nullopt, 1, 0, ""},
        {std::nullopt, std::nullopt, std::nullopt, 1, 0, ""},
    };
    for (const auto& c : cases) {
        SocialServiceResponse from;
        from.error = c.error;
        from.serviceName = c.serviceName;
        from.socialNetworkMessage = c.message;
        Social::Response to;
        SocialServiceUtils::convertSocialServiceResponse(from, to);
        EXPECT_EQ(to.status, c.status);
        EXPECT_EQ(to.service, c.service);
        EXPECT_EQ(to.socialNetworkMessage, c.text);
        EXPECT_EQ(to.socialNetworkReturnCode, 0);
    }
}

// A service that answers requests with a scripted result and records its login parameters.
class ScriptedService : public BaseSocialService {
public:
    bool onOpenUrl(const std::optional<host::base::Url>&, const Social::AppLinkData*, const std::string&) override {
        return false;
    }
    void onActivate(bool active) override { activations.push_back(active); }
    bool isLoggedIn() override { return true; }
    // Keeps the parameters for the test to check and completes at once with the user id u1.
    void loginWithParams(const StringMap& params, LoginCompletion completion) override {
        loginParams = params;
        completion(std::string("u1"), std::nullopt);
    }
    void logout() override {}
    bool supportMultipleAccounts() override { return false; }
    bool isAccountAvailable() override { return true; }
    void accessAccountWithCompletionHandler(AccountsCompletion) override {}
    // Answers every request before returning, with the shared response, so a test can change it
    // between calls.
    void startRequest(const RequestPtr&, RequestCompletion completion) override { completion(response); }
    // Reports the Platform service's name, so Social::PLATFORM calls in these tests reach this
    // service.
    std::string serviceName() const override { return "Platform"; }
    std::string displayName() const override { return "Scripted"; }
    std::optional<std::string> preferredAccount() const override { return std::nullopt; }
    void setPreferredAccount(const std::optional<std::string>&) override {}
    std::optional<std::vector<std::string>> cachedAccounts() const override { return std::nullopt; }
    std::optional<host::base::Color> brandColor() const override { return std::nullopt; }

    // One response object answers every request; tests fill it in before calling.
    std::shared_ptr<SocialServiceResponse> response = std::make_shared<SocialServiceResponse>();
    StringMap loginParams;
    std::vector<bool> activations;
};

TEST_F(SocialTest, CancelledAppRequestsAndInvitesGiveStatusZeroWhateverTheError) {
    auto service = std::make_shared<ScriptedService>();
    // The response carries both an error and a result; in these calls only the result's canceled
    // flag decides between status 0 and 2.
    manager.addServiceForTesting(service);
    auto result = std::make_shared<SocialAppRequestResult>();
    result->canceled = true;
    service->response->serviceName = "Platform";
    service->response->error = PlatformError{"Platform", 5};
    service->response->result = result;
    std::vector<int> statuses;
    auto* social = Social::getInstance();
    social->appRequest({}, Social::PLATFORM, [&](const Social::Response& r) { statuses.push_back(r.status); });
    social->appInvite({}, Social::PLATFORM, [&](const Social::Response& r) { statuses.push_back(r.status); });
    // The response holds this same result object, so the next answer sees the change.
    result->canceled = false;
    social->appInvite({}, Social::PLATFORM, [&](const Social::Response& r) { statuses.push_back(r.status); });
    EXPECT_EQ(statuses, (std::vector<int>{0, 0, 2}));
}

TEST_F(SocialTest, ParametersReachTheServiceLogin) {
    auto service = std::make_shared<ScriptedService>();
    manager.addServiceForTesting(service);
    auto* social = Social::getInstance();
    const std::map<std::string, std::string> params = {{"scope", "friends"}, {"a", "1"}};
    social->setParameters(params);
    // Setting what getParameters returns must leave the parameters unchanged.
    social->setParameters(social->getParameters());
    EXPECT_EQ(social->getParameters(), params);
    std::string userId;
    social->login(Social::PLATFORM, [&](bool success, const std::string& id) {
        EXPECT_TRUE(success);
        userId = id;
    });
    EXPECT_EQ(userId, "u1");
    EXPECT_EQ(service->loginParams, params);
    // The fixture's reset does not touch Social's parameters, so they are cleared here for later
    // tests.
    social->setParameters({});
}

TEST_F(SocialTest, CoreActivationEventsReachTheServicesAtTheNextUpdate) {
    auto* social = Social::getInstance();
    auto service = std::make_shared<ScriptedService>();
    manager.addServiceForTesting(service);
    auto& processor = lang::event::EventProcessor::getDefault();
    // Queued events reach the service only when the default processor updates, in the order
    // enqueued: resume as true, then suspend as false.
    processor.enqueue(0, -1, core::resumeEvent);
    processor.enqueue(0, -1, core::suspendEvent);
    EXPECT_TRUE(service->activations.empty());
    lang::event::EventProcessor::updateDefault(0.016f);
    EXPECT_EQ(service->activations, (std::vector<bool>{true, false}));
    // A direct call reaches the service at once, without an update.
    social->onActivate(true);
    EXPECT_EQ(service->activations.size(), 3u);
}

TEST_F(SocialTest, TextForms) {
    Social::User user;
    user.userId = "1";
    user.userName = "ann";
    user.name = "Ann";
    user.profileImageURL = "http://p";
    EXPECT_EQ(user.toString(), "userId: 1, userName: ann, name: Ann, profileImageURL: http://p");
    // Custom parameters appear only when present, as JSON with keys in sorted order, whatever
    // order they were set in.
    user.customParams = {{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(user.toString(),
              "userId: 1, userName: ann, name: Ann, profileImageURL: http://p, customParams: {\"a\":\"1\",\"b\":\"2\"}");

    Social::GetFriendsResponse friends;
    friends.nextPage = "n";
    // An empty friend list leaves nothing between the label and the page text.
    EXPECT_EQ(friends.toString(), "friends: . Next page: n");
    friends.friends.push_back(Social::User{});
    EXPECT_EQ(friends.toString(), "friends: {userId: , userName: , name: , profileImageURL: } . Next page: n");

    Social::GetUserProfileResponse profile;
    profile.accessToken = "t";
    EXPECT_EQ(profile.toString(), "userId: , userName: , name: , profileImageURL: , accessToken: t, appId: ");
    Social::SharingResponse sharing;
    sharing.sharedPostId = "p";
    EXPECT_EQ(sharing.toString(), "sharedPostId: p");
    EXPECT_EQ(Social::Response().toString(), "");
}

} // namespace
} // namespace kcs
