/*
 * Tests the ad device facts that are read from the platform's device profile: screen size in
 * pixels, density, network type, advertising id and tracking flag, bundle id and user agent. Each
 * test sets parts of the profile through the host::device setters and then reads the facts. The
 * last test reads facts on two threads while a third thread keeps changing the screen and the
 * advertising service.
 */
#include "pf/AdDeviceFacts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "host/base/Bundle.h"
#include "host/device/Device.h"
#include "testsupport/Fixture.h"

namespace kcs::ads {
namespace {

namespace device = host::device;

class AdDeviceFactsTest : public testsupport::FrameworkTest {
protected:
    // The profile is reset both before and after each test, so no screen, flag or service set by
    // one test is seen by the next.
    void SetUp() override { device::resetProfileForTesting(); }
    void TearDown() override { device::resetProfileForTesting(); }
};

TEST_F(AdDeviceFactsTest, ScreenSizeFollowsScaleRoundingAndOrientation) {
    // Points times scale, rounded: 320x568 at 2 gives 640x1136, and 414x736 at 2.61 gives 1080.54
    // and 1920.96, so 1081x1921. A landscape orientation swaps a portrait-shaped screen, while a
    // landscape-shaped one is kept as it is under any orientation.
    const struct {
        double width, height;
        float scale;
        int32_t orientation;
        int pixelWidth, pixelHeight;
    } cases[] = {
        {320, 568, 2.0f, device::PORTRAIT, 640, 1136},
        {320, 568, 2.0f, device::PORTRAIT_UPSIDE_DOWN, 640, 1136},
        {320, 568, 2.0f, device::LANDSCAPE_RIGHT, 1136, 640},
        {320, 568, 2.0f, device::LANDSCAPE_LEFT, 1136, 640},
        {568, 320, 2.0f, device::LANDSCAPE_LEFT, 1136, 640}, // already landscape-shaped
        {568, 320, 2.0f, device::PORTRAIT, 1136, 640},       // taken as it is
        {187.5, 333.5, 3.0f, device::PORTRAIT, 563, 1001},   // 562.5 and 1000.5 round up
        {414, 736, 2.61f, device::PORTRAIT, 1081, 1921},     // a fractional scale
    };
    for (const auto& c : cases) {
        device::setMainScreen(device::Screen{c.width, c.height, c.scale});
        device::setStatusBarOrientation(c.orientation);
        EXPECT_EQ(getScreenWidth(), c.pixelWidth) << c.width << "x" << c.height << " o" << c.orientation;
        EXPECT_EQ(getScreenHeight(), c.pixelHeight) << c.width << "x" << c.height << " o" << c.orientation;
    }
}

TEST_F(AdDeviceFactsTest, ScreenDensityIsScaleTimes160Truncated) {
    const struct {
        float scale;
        int ppi;
    } cases[] = {{1.0f, 160}, {2.0f, 320}, {3.0f, 480}, {2.61f, 417}};
    // Scale times 160, truncated: 2.61 gives 417.6, which becomes 417.
    for (const auto& c : cases) {
        device::setMainScreen(device::Screen{320, 568, c.scale});
        EXPECT_EQ(getScreenPpi(), c.ppi) << c.scale;
    }
}

TEST_F(AdDeviceFactsTest, NoScreenGivesZeros) {
    // With no main screen, width, height and density all read 0, not a default size.
    device::setMainScreen(std::nullopt);
    EXPECT_EQ(getScreenWidth(), 0);
    EXPECT_EQ(getScreenHeight(), 0);
    EXPECT_EQ(getScreenPpi(), 0);
}

TEST_F(AdDeviceFactsTest, NetworkTypeReadsOnlyTheCellularFlag) {
    const struct {
        std::optional<uint32_t> flags;
        const char* type;
    } cases[] = {
        {device::REACHABILITY_REACHABLE, "wifi"},
        {0u, "wifi"}, // nothing reachable
        {device::REACHABILITY_REACHABLE | device::REACHABILITY_IS_WWAN, "cellular"},
        {device::REACHABILITY_IS_WWAN, "cellular"},
        {std::nullopt, ""},
    };
    // Only the WWAN bit decides: 0 and plain reachable both give "wifi", and flags that cannot be
    // read at all give an empty type.
    for (const auto& c : cases) {
        device::setReachabilityFlags(c.flags);
        EXPECT_EQ(getNetworkType(), c.type);
    }
}

TEST_F(AdDeviceFactsTest, AdvertisingFactsNeedTheAdvertisingService) {
    // After the fixture's reset there is no advertising service, so tracking reads as off and the
    // id reads as empty.
    EXPECT_FALSE(isAdvertisingTrackingEnabled());
    EXPECT_EQ(getAdvertisingId(), "");

    const std::string id = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
    device::setAdvertisingService(device::AdvertisingService{false, id});
    EXPECT_FALSE(isAdvertisingTrackingEnabled());
    EXPECT_EQ(getAdvertisingId(), id); // given whatever the flag says

    // A service without an id gives an empty string even while tracking is on.
    device::setAdvertisingService(device::AdvertisingService{true, std::nullopt});
    EXPECT_TRUE(isAdvertisingTrackingEnabled());
    EXPECT_EQ(getAdvertisingId(), "");
}

TEST_F(AdDeviceFactsTest, BundleIdAndUserAgentComeFromThePlatform) {
    // The bundle id is read from the info file of the main bundle, written here as JSON into a
    // temporary folder.
    EXPECT_EQ(getBundleId(), ""); // no bundle set yet
    const std::filesystem::path folder = env.temp().path();
    std::ofstream(folder / host::base::Bundle::INFO_FILE) << R"({"CFBundleIdentifier":"com.example.kids"})";
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder.string()));
    device::setWebViewUserAgent("Agent/1.0");
    EXPECT_EQ(getBundleId(), "com.example.kids");
    // The main bundle is cleared once the id is read; the user agent does not depend on it.
    host::base::Bundle::setMainBundle(nullptr);
    EXPECT_TRUE(isUserAgentAvailable());
    EXPECT_EQ(getUserAgent(), "Agent/1.0");
}

TEST_F(AdDeviceFactsTest, FactsMayBeReadWhileTheDeviceChangesOnAnotherThread) {
    // The writer alternates the scale between 2 and 3, so every screen it sets is 640 or 960
    // pixels wide; a reader that got 0 would have seen no screen at all.
    std::thread writer([] {
        for (int i = 0; i < 200; ++i) {
            device::setMainScreen(device::Screen{320, 568, i % 2 ? 2.0f : 3.0f});
            device::setAdvertisingService(device::AdvertisingService{true, std::to_string(i)});
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                EXPECT_GT(getScreenWidth(), 0);
                getAdvertisingId();
                getNetworkType();
            }
        });
    }
    // All threads are joined before the test ends, so none outlives the TearDown reset.
    writer.join();
    for (std::thread& reader : readers) reader.join();
}

} // namespace
} // namespace kcs::ads
