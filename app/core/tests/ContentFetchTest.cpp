/*
 * Drives the content manager's fetches through a scripted HTTP client installed on the shared
 * content gateway, then checks the fixture client that answers from the bundled resource files.
 * Each scripted answer is posted to the main queue, so completions and list changes appear only
 * after the test drains the global and main queues. The fixture-client tests pin the wall clock,
 * choose a data set through the CHTestData environment variable and collect platform log lines
 * through a replaced sink. The destructors restore the gateway client and log sink and clear the
 * main bundle and the variable.
 */
#include "AppCoreTest.h"

#include "app/core/CHContentGateway.h"
#include "app/core/CHContentManager.h"
#include "app/core/CHFakeClient.h"

#include "host/base/Bundle.h"
#include "host/base/Dispatch.h"
#include "host/base/PlatformLog.h"
#include "testsupport/Paths.h"

#include <cstdlib>

namespace {

// Answers each call with what the test queued.
class ScriptedClient : public CHHttpClient {
public:
    std::optional<util::JSON> answer; // none: success with none
    // Checked before the answer: when set, the queued block calls only the failure handler with an
    // offline error, whatever answer is queued.
    bool fail = false;
    // Every id asked for by single-channel fetches, in call order; the featured-channel test reads
    // it to see which id the manager requests.
    std::vector<std::string> channelIds;

    void retrieveChannelsWithSuccessHandler(OptionalJSONBlock success, FailureBlock failure) override {
        deliver(std::move(success), std::move(failure));
    }
    void retrieveChannelWithChannelId(const std::string& id, OptionalJSONBlock success, FailureBlock failure) override {
        channelIds.push_back(id);
        deliver(std::move(success), std::move(failure));
    }
    void sendAnalyticsEventWithUrl(const std::string&) override {}
    void fetchRecommendedVideosForVideoWithId(const std::string&, OptionalJSONBlock success,
                                              FailureBlock failure) override {
        deliver(std::move(success), std::move(failure));
    }

private:
    // Answers never arrive inside the call: the block is queued on the main queue and reads fail
    // and answer only when it runs, so a test may change them until it drains. The block captures
    // this, so the client must outlive the drain.
    void deliver(OptionalJSONBlock success, FailureBlock failure) {
        host::base::dispatchAsyncMain([this, success, failure] {
            if (fail) return failure(CHHttpError{"URLError", -1009, "offline"});
            success(answer ? &*answer : nullptr);
        });
    }
};

// A minimal channel object with an empty video list; the title lets a test tell a replaced channel
// from the seeded one.
util::JSON channelJSON(const std::string& id, const std::string& title = "t") {
    return util::JSON::parse(R"({"id":")" + id + R"(","title":")" + title + R"(","videos":[]})");
}

// Wraps the channels under the data key, the shape the list fetch accepts.
util::JSON listJSON(const std::vector<std::string>& ids) {
    std::vector<util::JSON> data;
    for (const auto& id : ids) data.push_back(channelJSON(id));
    util::JSON root = util::JSON::parse("{}");
    root["data"] = util::JSON(std::move(data));
    return root;
}

std::vector<std::string> idsOf(const CHChannelList& channels) {
    std::vector<std::string> ids;
    for (const auto& channel : channels) ids.push_back(channel->identifier.value_or("<none>"));
    return ids;
}

class ContentFetchTest : public AppCoreTest {
protected:
    // Installs the scripted client on the shared gateway before the manager is made, keeping the
    // previous client so the destructor can put it back.
    ContentFetchTest() {
        previous = CHContentGateway::sharedInstance().httpClient();
        CHContentGateway::sharedInstance().setHttpClient(client);
        manager = std::make_shared<CHContentManager>();
        // The observer only counts notifications; the token is a member so the observation lasts
        // for the whole test.
        token = manager->channels.observe([this](const CHChannelList&, const CHChannelList&) { ++changes; });
    }
    ~ContentFetchTest() override { CHContentGateway::sharedInstance().setHttpClient(previous); }

    // Replaces the manager's list with bare channels of the given ids, then zeroes the counter so
    // the notification caused by this set is not counted.
    void seed(const std::vector<std::string>& ids) {
        CHChannelList list;
        for (const auto& id : ids) {
            auto channel = std::make_shared<CHChannel>();
            channel->identifier = id;
            list.push_back(channel);
        }
        manager->channels.set(list);
        changes = 0;
    }
    // A failed ASSERT here returns only from this helper, but the test is still marked failed.
    void drain() { ASSERT_TRUE(host::base::drainGlobalAndMainQueues()); }

    std::shared_ptr<CHHttpClient> previous;
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    std::shared_ptr<CHContentManager> manager;
    host::base::ObservationToken token;
    int changes = 0;
};

TEST_F(ContentFetchTest, ListFetch) {
    struct Case {
        const char* name;
        std::optional<util::JSON> answer;
        bool fail;
        bool expectSuccess;
        std::vector<std::string> expectIds;
    };
    const Case cases[] = {
        {"replaces", listJSON({"A", "B"}), false, true, {"A", "B"}},
        {"empty list empties", listJSON({}), false, true, {}},
        {"data missing", util::JSON::parse(R"({"other":[]})"), false, false, {"A", "C"}},
        {"data not a list", util::JSON::parse(R"({"data":{}})"), false, false, {"A", "C"}},
        {"none", std::nullopt, false, false, {"A", "C"}},
        {"transfer failure", listJSON({"A"}), true, false, {"A", "C"}},
    };
    // Each case starts from A then C, so a kept list reads A, C: only a successful fetch replaces
    // the list, while a missing or non-list data member, no answer or a transfer failure reports
    // failure and leaves it as it was.
    for (const auto& c : cases) {
        seed({"A", "C"});
        client->answer = c.answer;
        client->fail = c.fail;
        int calls = 0;
        bool succeeded = false;
        manager->retrieveChannelsWithCompletion([&](bool ok, const CHChannelList&) {
            ++calls;
            succeeded = ok;
        });
        // The completion must not run before the queued answer is drained.
        EXPECT_EQ(calls, 0) << c.name;
        drain();
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(succeeded, c.expectSuccess) << c.name;
        EXPECT_EQ(idsOf(manager->channels.get()), c.expectIds) << c.name;
        // Exactly one change on success, including the empty list, which is still a set.
        EXPECT_EQ(changes, c.expectSuccess ? 1 : 0) << c.name;
    }
}

TEST_F(ContentFetchTest, OneChannelFetch) {
    struct Case {
        const char* name;
        std::vector<std::string> seedIds;
        std::optional<util::JSON> answer;
        bool expectSuccess;
        std::vector<std::string> expectIds;
    };
    const Case cases[] = {
        {"in place", {"A", "B", "C"}, channelJSON("B", "new"), true, {"A", "B", "C"}},
        {"appended", {"A", "B", "C"}, channelJSON("D"), true, {"A", "B", "C", "D"}},
        {"listed twice", {"A", "B", "B"}, channelJSON("B"), false, {"A", "B", "B"}},
        {"none", {"A"}, std::nullopt, false, {"A"}},
        {"not an object", {"A"}, util::JSON::parse("[1]"), false, {"A"}},
    };
    // The fetch always asks for B, but placement follows the id in the answer: B is replaced where
    // it stands, D is appended, a B listed twice fails with the list untouched, and no answer or a
    // non-object answer fails.
    for (const auto& c : cases) {
        seed(c.seedIds);
        client->answer = c.answer;
        std::optional<bool> result;
        std::shared_ptr<CHChannel> got;
        manager->retrieveChannelWithId("B", [&](bool ok, const std::shared_ptr<CHChannel>& channel) {
            result = ok;
            got = channel;
        });
        drain();
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(*result, c.expectSuccess) << c.name;
        // A channel is handed back exactly when the fetch succeeds.
        EXPECT_EQ(got != nullptr, c.expectSuccess) << c.name;
        EXPECT_EQ(idsOf(manager->channels.get()), c.expectIds) << c.name;
    }
    // The last case seeded only A and failed, so the list still holds that one channel.
    EXPECT_EQ(manager->channels.get().size(), 1u);
}

TEST_F(ContentFetchTest, FeaturedFetchKeepsThePreviousOnFailure) {
    client->answer = channelJSON("featured");
    bool ok = false;
    manager->retrieveFeaturedChannelWithCompletion([&](bool success, const std::shared_ptr<CHChannel>&) { ok = success; });
    drain();
    ASSERT_TRUE(ok);
    // The featured fetch goes through the single-channel call with the id featured.
    EXPECT_EQ(client->channelIds, std::vector<std::string>({"featured"}));
    const auto featured = manager->featuredChannel.get();
    client->answer.reset();
    manager->retrieveFeaturedChannelWithCompletion([&](bool success, const std::shared_ptr<CHChannel>&) { ok = success; });
    drain();
    EXPECT_FALSE(ok);
    // The failed fetch leaves the very same featured object in place, compared by pointer.
    EXPECT_EQ(manager->featuredChannel.get(), featured);
}

TEST_F(ContentFetchTest, RecommendationsBecomeVideos) {
    client->answer = util::JSON::parse(R"([{"id":"v1"},{"id":"v2"}])");
    std::vector<std::string> ids;
    // Each recommended item becomes a video carrying its id, in answer order; a null failure
    // handler is passed, which is only reached here if fail were set.
    manager->fetchRecommendedVideosForVideoWithId("x", [&](const CHVideoList& videos) {
        for (const auto& video : videos) ids.push_back(video->identifier.value_or(""));
    }, nullptr);
    drain();
    client->answer.reset();
    // Starts at -1 so an uncalled handler differs from an empty list: no answer still calls the
    // success handler with zero videos.
    int empty = -1;
    manager->fetchRecommendedVideosForVideoWithId("x", [&](const CHVideoList& videos) { empty = int(videos.size()); },
                                                  nullptr);
    drain();
    EXPECT_EQ(ids, std::vector<std::string>({"v1", "v2"}));
    EXPECT_EQ(empty, 0);
}

// The fixture client over the committed fixture files.
class FixtureClientTest : public AppCoreTest {
protected:
    FixtureClientTest() {
        // The fixture client reads its answer files from the main bundle, here the committed
        // resources folder.
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(testsupport::sourcePath("app/resources/bundle")));
        // Platform log lines go to this vector instead of the previous sink, which the destructor
        // puts back.
        previousSink = host::base::setPlatformLogSink([this](const std::string& line) { platformLines.push_back(line); });
    }
    ~FixtureClientTest() override {
        host::base::setPlatformLogSink(previousSink);
        host::base::Bundle::setMainBundle(nullptr);
        ::unsetenv("CHTestData");
    }
    // Reads the id of every channel under data, in order.
    static std::vector<std::string> channelIds(const util::JSON& root) {
        std::vector<std::string> ids;
        for (const auto& channel : root.at("data").getArray()) ids.push_back(channel.at("id").getString());
        return ids;
    }

    host::base::PlatformLogSink previousSink;
    std::vector<std::string> platformLines;
};

TEST_F(FixtureClientTest, SetsAreChosenByExactName) {
    const std::pair<const char*, int64_t> cases[] = {
        {"Banner", CHFakeClient::BANNER}, {"FeaturedTheme", CHFakeClient::FEATURED_THEME},
        {"FeaturedThemeAndBanner", CHFakeClient::FEATURED_THEME_AND_BANNER}, {"TVGuide", CHFakeClient::TV_GUIDE},
        {"tvguide", CHFakeClient::BASIC}, {"", CHFakeClient::BASIC},
    };
    // Only an exact, case-sensitive name picks a set; another case or the empty string falls back
    // to BASIC, as does an unset variable below. A fresh client is built after each setenv.
    for (const auto& [value, expected] : cases) {
        ::setenv("CHTestData", value, 1);
        EXPECT_EQ(CHFakeClient().testData(), expected) << value;
    }
    ::unsetenv("CHTestData");
    EXPECT_EQ(CHFakeClient().testData(), CHFakeClient::BASIC);
}

TEST_F(FixtureClientTest, AnswersLaterOnMainAndLogs) {
    CHFakeClient client;
    std::vector<std::string> ids;
    bool unknownDone = false, unknownHadValue = true;
    int recommended = -1;
    client.retrieveChannelsWithSuccessHandler([&](const util::JSON* root) { ids = channelIds(*root); }, nullptr);
    client.retrieveChannelWithChannelId("nope", [&](const util::JSON* channel) {
        unknownDone = true;
        unknownHadValue = channel != nullptr;
    }, nullptr);
    client.fetchRecommendedVideosForVideoWithId("any", [&](const util::JSON* list) {
        recommended = int(list->getArray().size());
    }, nullptr);
    client.sendAnalyticsEventWithUrl("https://pixels.example.invalid/p");
    // Nothing is delivered during the calls themselves; every handler runs only once the queues
    // drain.
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(unknownDone);
    ASSERT_TRUE(host::base::drainGlobalAndMainQueues());
    // The basic set lists featured and promoted ahead of the numbered channels.
    EXPECT_EQ(ids, std::vector<std::string>({"featured", "promoted", "ch-1", "ch-2"}));
    EXPECT_TRUE(unknownDone);
    // An unknown channel id reaches the success handler with null.
    EXPECT_FALSE(unknownHadValue);
    EXPECT_EQ(recommended, 2);
    // Only the recommendations fetch and the analytics call log, each by its method name, in call
    // order; the channel fetches log nothing.
    EXPECT_EQ(platformLines, std::vector<std::string>({"fetchRecommendedVideosForVideoWithId", "sendAnalyticsEventWithUrl"}));
}

TEST_F(FixtureClientTest, TVGuideDropsFeaturedAndMovesDatesByCalendar) {
    // Saturday 2026-03-28 12:00 in Berlin: the clocks go forward that night.
    const auto now = at(2026, 3, 28, 12);
    // The generated publication times follow the wall clock, so it is set before the fetch.
    wallClock.set(now);
    ::setenv("CHTestData", "TVGuide", 1);
    CHFakeClient client;
    std::optional<util::JSON> root;
    client.retrieveChannelsWithSuccessHandler([&](const util::JSON* answer) { root = *answer; }, nullptr);
    ASSERT_TRUE(host::base::drainGlobalAndMainQueues());
    ASSERT_TRUE(root);
    // The TVGuide set carries only the guide channels, without featured or promoted.
    EXPECT_EQ(channelIds(*root), std::vector<std::string>({"guide-1", "guide-2"}));
    std::map<std::string, int64_t> times;
    for (const auto& channel : root->at("data").getArray()) {
        for (const auto& video : channel.at("videos").getArray()) {
            times[video.at("id").getString()] = video.getNumberMember<int64_t>("publicationTime");
        }
    }
    // Across the spring-forward night, the same local time one calendar day later is only 23 hours
    // on: noon Saturday to noon Sunday is 23 * 3600000 ms.
    const int64_t hour = 3600000;
    EXPECT_EQ(times.at("5ff8ac1e183f4e47"), now.millisSince1970() + 23 * hour); // one calendar day
    EXPECT_EQ(times.at("6ac3653c50c0bfab"), now.millisSince1970() - 2 * hour);
    // Built through the calendar as local noon on a later day after the change, so counting whole
    // 24-hour days from now would be an hour off.
    EXPECT_EQ(times.at("7e07b45dbd22472c"), at(2026, 4, 5, 12).millisSince1970());
}

} // namespace
