/*
 * Tests the sender of third-party tracking requests against the fixture's loopback cloud. It
 * checks what a request carries, how unreachable hosts and non-web schemes are logged, and how a
 * burst over MAX_IN_FLIGHT is cut. Most tests queue calls with track3rdParty and then pump until
 * inFlightForTesting falls to zero, so answers and failures have been handled before the logs and
 * recorded requests are read.
 */
#include "TrackingEventSender.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AdServiceFixture.h"

namespace kcs::ads {
namespace {

// The tag under which the sender's errors and warnings are looked up in the log.
constexpr const char* TAG = "Ads/DefaultTrackingEventSender";

// A loopback port that nothing listens on.
int closedPort() {
    // Binding the loopback address with port 0 lets the system pick a free port, getsockname reads
    // that port back, and closing the socket leaves no listener on it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

class TrackingEventSenderTest : public AdServiceTest {
protected:
    // The sender is destroyed before the base tear-down stops the cloud and drains the queues, so
    // those drains run with the sender already gone.
    void TearDown() override {
        sender.reset();
        AdServiceTest::TearDown();
    }
    std::unique_ptr<DefaultTrackingEventSender> sender = std::make_unique<DefaultTrackingEventSender>();
};

TEST_F(TrackingEventSenderTest, AnyAnswerIsQuietAndCarriesOnlyTheUserAgent) {
    lang::makePtr<AdRequester>("p", std::make_shared<Config>(identity)); // fills the user-agent line
    sender->track3rdParty(cloud.outsideBaseUrl() + "/pixel/impression?ad=1");
    // A 404 still counts as an answer: it is recorded with its status and logs no error.
    sender->track3rdParty(cloud.outsideBaseUrl() + "/missing");
    ASSERT_TRUE(pumpUntil([&] { return sender->inFlightForTesting() == 0; }));
    const auto pixels = cloud.requests("/pixel/impression");
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0].method, "GET");
    EXPECT_EQ(pixels[0].query, "ad=1");
    EXPECT_EQ(pixels[0].header("User-Agent"), "TesselAgent/1.0");
    // The pixel request carries no access token, though the identity is signed in.
    EXPECT_EQ(pixels[0].header("X-Access-Token"), "");
    EXPECT_EQ(cloud.requests("/missing").at(0).status, 404);
    EXPECT_TRUE(logLines(lang::log::ERROR, TAG).empty());
}

TEST_F(TrackingEventSenderTest, AnUnreachableUrlLogsOneErrorNamingIt) {
    // The URL names the closed port, so nothing answers the request.
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/pixel";
    sender->track3rdParty(url);
    ASSERT_TRUE(pumpUntil([&] { return sender->inFlightForTesting() == 0; }));
    const auto errors = logLines(lang::log::ERROR, TAG);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("URI: " + url), std::string::npos) << errors[0];
}

TEST_F(TrackingEventSenderTest, OnlyWebUrlsAreFetched) {
    // Each of these schemes is refused at once, leaving nothing in flight, and each refusal logs
    // its own error.
    for (const char* url : {"file:///x", "gopher://127.0.0.1/x", "javascript:alert(1)"}) sender->track3rdParty(url);
    EXPECT_EQ(sender->inFlightForTesting(), 0);
    EXPECT_EQ(logLines(lang::log::ERROR, TAG).size(), 3u);
}

TEST_F(TrackingEventSenderTest, ABurstBeyondTheLimitIsDroppedWithOneWarning) {
    cloud.hold("/pixel/held");
    for (int i = 0; i < 100; ++i) sender->track3rdParty(cloud.outsideBaseUrl() + "/pixel/held");
    // While the path is held, the first MAX_IN_FLIGHT calls stay in flight and the rest are
    // dropped with a single warning for the whole burst.
    EXPECT_EQ(sender->inFlightForTesting(), DefaultTrackingEventSender::MAX_IN_FLIGHT);
    EXPECT_EQ(logLines(lang::log::WARNING, TAG).size(), 1u);
    cloud.release("/pixel/held");
    ASSERT_TRUE(pumpUntil([&] { return sender->inFlightForTesting() == 0; }));
    // Only the requests that were in flight reach the cloud, so the dropped ones are not sent
    // later.
    EXPECT_EQ(cloud.requests("/pixel/held").size(), 32u);
    // A new burst may warn again.
    cloud.hold("/pixel/held");
    for (int i = 0; i < 40; ++i) sender->track3rdParty(cloud.outsideBaseUrl() + "/pixel/held");
    // Once the count has fallen back to zero, the next burst over the limit warns again, for two
    // warnings in all.
    EXPECT_EQ(logLines(lang::log::WARNING, TAG).size(), 2u);
    cloud.release("/pixel/held");
    ASSERT_TRUE(pumpUntil([&] { return sender->inFlightForTesting() == 0; }));
}

} // namespace
} // namespace kcs::ads
