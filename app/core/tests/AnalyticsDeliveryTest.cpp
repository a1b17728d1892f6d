#include "ServicesTest.h"

#include "app/core/CHAnalyticsHelpers.h"
#include "app/core/CHHttpRealClient.h"

#include "cloud/CloudServer.h"
#include "host/device/Device.h"

#include <algorithm>
#include <stdexcept>

namespace {

using Strings = std::vector<std::string>;

// The app core with the real content client, whose pixels go to the cloud stand-in, and the real
// analytics wrapper, whose events reach the recorder.
class AnalyticsDeliveryTest : public ServicesTest {
protected:
    AnalyticsDeliveryTest() {
        host::device::resetProfileForTesting();
        std::string error;
        if (!server.start(error)) throw std::runtime_error(error);
        CHPlume::sharedInstance().setPlumeIdentityWrapper(
            std::make_shared<CHPlumeIdentityWrapper>(std::make_shared<plumetest::LoopbackSession>(server.baseUrl())));
        CHContentGateway::sharedInstance().setHttpClient(std::make_shared<CHHttpRealClient>());
    }
    ~AnalyticsDeliveryTest() override {
        CHContentGateway::sharedInstance().setHttpClient(client);
        server.stop();
        host::device::resetProfileForTesting();
    }

    std::string pixel(const std::string& path) const { return server.baseUrl() + path; }

    // The queries of the requests to `path`, once `count` of them arrived. The client reads its
    // token on a global queue and sends from the main queue, so the main queue runs meanwhile.
    Strings queriesAt(const std::string& path, size_t count) {
        for (int round = 0; round < 500 && server.requests(path).size() < count; ++round) {
            host::base::MainRunLoop::shared().runOnce();
            server.waitForRequests(path, count, 20);
        }
        Strings queries;
        for (const auto& request : server.requests(path)) {
            EXPECT_EQ(request.method, "GET");
            queries.push_back(request.query);
        }
        return queries;
    }

    cloud::CloudServer server;
};

TEST_F(AnalyticsDeliveryTest, AWatchedVideosPixelsReachTheServiceAndItsEventsTheListener) {
    auto watched = video("v", {"c1"});
    watched->events = {event(CHEventType::START, pixel("/pixel/start?v=v")),
                       event(CHEventType::PROGRESS, pixel("/pixel/progress?v=v")),
                       event(CHEventType::END, pixel("/pixel/end"))};
    auto home = channel("c1");
    home->events = {event(CHEventType::IMPRESSION, pixel("/pixel/impression#tile"))};

    CHImpressionAnalyticsHelper impression(home);
    ASSERT_TRUE(impression.shouldSendImpressionAnalyticsWhenChannelViewIsVisible(true, true));
    impression.sendChannelImpressionAnalyticsWithEventSource(CHChannelImpressionSourceOnThemeLoaded);
    CHVideoPlayerAnalyticsHelper player;
    player.sendVideoStartAnalyticsAndUpdateStatsForVideo(watched, home, false);
    for (int64_t at = 0; at < 10000; at += 100) {
        player.handleAnalyticsEventsForFootageTimeBetweenTime(at, at + 100, watched, 10000, home, false);
    }
    player.sendVideoStoppedPlayingAnalyticsForVideo(watched, home, 10, 10, true, false);

    EXPECT_EQ(queriesAt("/pixel/impression", 1), Strings{"source=onThemeLoaded"});
    EXPECT_EQ(queriesAt("/pixel/start", 1), Strings{"v=v"});
    EXPECT_EQ(queriesAt("/pixel/end", 1), Strings{""});
    // Sent one after the other, each on its own connection: their order of arrival is not fixed.
    auto progress = queriesAt("/pixel/progress", 4);
    std::sort(progress.begin(), progress.end());
    EXPECT_EQ(progress, (Strings{"v=v&event=END", "v=v&event=Q25", "v=v&event=Q50", "v=v&event=Q75"}));
    EXPECT_EQ(server.requests("/pixel/start").at(0).header("X-Access-Token"), "scripted");
    EXPECT_EQ(server.requests().size(), 7u);

    const std::string played = " channel_id=c1 play_all_turned_on=false video_id=v";
    EXPECT_EQ(events.lines(), (Strings{"Zibb_video_viewed_daily" + played, "Zibb_video_first_time_started" + played,
                                     "Zibb_video_first_time_completed" + played,
                                     "Zibb_video_viewed" + played + " watched_length_%=1.00 watched_length_sec=10"}));
}

} // namespace
