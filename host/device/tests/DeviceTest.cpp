/*
 * Tests the process-wide device profile: its defaults, that the vendor identifier lasts until a
 * reset, that each setter changes what is reported, and the shape of generated UUID strings. Every
 * test starts and ends from a reset profile, so changes made in one test never reach the next.
 */
#include "host/device/Device.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace host::device {
namespace {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { resetProfileForTesting(); }
    void TearDown() override { resetProfileForTesting(); }
};

TEST_F(DeviceTest, DefaultsAreATwoTimesPortraitPhoneOnWifiWithoutAdvertising) {
    std::optional<Screen> screen = mainScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->scale, 2.0f);
    EXPECT_LT(screen->widthPoints, screen->heightPoints);
    EXPECT_EQ(statusBarOrientation(), PORTRAIT);
    EXPECT_EQ(reachabilityFlags(), REACHABILITY_REACHABLE);
    EXPECT_FALSE(advertisingService());
    // By default only en0 has a link address; another interface name such as eth0 reports none.
    EXPECT_EQ(linkAddress("en0"), PLACEHOLDER_LINK_ADDRESS);
    EXPECT_FALSE(linkAddress("eth0"));
    EXPECT_FALSE(machineModel().empty());
    EXPECT_FALSE(systemVersion().empty());
    EXPECT_FALSE(webViewUserAgent().empty());
}

TEST_F(DeviceTest, VendorIdentifierStaysUntilTheProfileIsReset) {
    std::optional<std::string> first = identifierForVendor();
    ASSERT_TRUE(first);
    EXPECT_EQ(identifierForVendor(), first);
    resetProfileForTesting();
    // A reset gives a fresh identifier, so the one read before no longer matches.
    EXPECT_NE(identifierForVendor(), first);
}

TEST_F(DeviceTest, SettersChangeWhatTheDeviceReports) {
    // Passing std::nullopt clears each value, which the getters then report as empty optionals.
    setMainScreen(std::nullopt);
    setLinkAddress("en0", std::nullopt);
    setLinkAddress("en1", LinkAddress{1, 2, 3, 4, 5, 6});
    setReachabilityFlags(std::nullopt);
    setAdvertisingService(AdvertisingService{false, "AD"});
    setIdentifierForVendor(std::nullopt);

    EXPECT_FALSE(mainScreen());
    EXPECT_FALSE(linkAddress("en0"));
    EXPECT_EQ(linkAddress("en1"), (LinkAddress{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(reachabilityFlags());
    ASSERT_TRUE(advertisingService());
    EXPECT_EQ(advertisingService()->identifier, "AD");
    EXPECT_FALSE(identifierForVendor());
}

TEST_F(DeviceTest, UUIDsAreUpperCaseVersionFourAndDistinct) {
    // Upper-case hex in 8-4-4-4-12 groups, with 4 as the first digit of the third group and 8, 9,
    // A or B first in the fourth.
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = makeUUIDString();
        EXPECT_TRUE(std::regex_match(uuid, shape)) << uuid;
        seen.insert(uuid);
    }
    // All 100 strings must be distinct; any repeat would shrink the set below 100.
    EXPECT_EQ(seen.size(), 100u);
}

} // namespace
} // namespace host::device
