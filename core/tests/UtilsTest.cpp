/*
 * Tests the text helpers of core/Utils: the zone's UTC offset in seconds and as a string, number
 * and flag strings, the SDK version string, and the device id derived from the link address.
 */
#include "core/Utils.h"

#include <gtest/gtest.h>
#include <time.h>

#include <limits>

#include "core/Version.h"
#include "host/base/Calendar.h"
#include "host/device/Device.h"
#include "pf/DeviceID.h"
#include "testsupport/TempDir.h"

namespace kcs::core {
namespace {

TEST(UtilsTest, TheUtcOffsetIsTheZonesStandardOffset) {
    const int64_t january = int64_t{1768478400} * 1000; // 2026-01-15 12:00 UTC
    const int64_t july = int64_t{1784116800} * 1000;    // 2026-07-15 12:00 UTC
    const struct {
        const char* zone;
        int64_t millis;
        int32_t offset;
        const char* text;
    } cases[] = {
        {"Europe/Berlin", january, 3600, "3600"},       {"Europe/Berlin", july, 3600, "3600"},
        {"America/New_York", january, -18000, "-18000"}, {"America/New_York", july, -18000, "-18000"},
        {"UTC", july, 0, "0"},                           {"Asia/Kolkata", january, 19800, "19800"},
    };
    // Berlin and New York report the same offset in July as in January, so the value is the zone's
    // standard offset, without any daylight-saving shift.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " at " << c.millis);
        // ScopedEnv sets TZ only for this case, and the ManualWallClock fixes the moment at which
        // the offset is taken.
        testsupport::ScopedEnv zone("TZ", c.zone);
        const host::base::ManualWallClock wallClock{host::base::Date(c.millis)};
        EXPECT_EQ(getUtcOffset(), c.offset);
        EXPECT_EQ(getUtcOffsetString(), c.text);
    }
    ::tzset(); // back to the zone of the restored TZ
}

TEST(UtilsTest, NumberAndFlagTexts) {
    EXPECT_EQ(uint64ToString(0), "0");
    // The largest uint64_t must print in full, which shows the value is not narrowed to a signed
    // or smaller type.
    EXPECT_EQ(uint64ToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(boolToString(true), "true");
    EXPECT_EQ(boolToString(false), "false");
}

TEST(UtilsTest, VersionTexts) {
    EXPECT_STREQ(sdkVersion.c_str(), "3.4.0.0");
    EXPECT_EQ(sdkVersion.toString(), "3.4.0.0");
    EXPECT_EQ(sdkVersion.getMajor() * 1000 + sdkVersion.getMinor() * 100 + sdkVersion.getPatch() * 10 +
                  sdkVersion.getBuild(),
              3400);
    // Each part prints as a signed int, so the minimal int build prints as "-2147483648".
    EXPECT_EQ(Version(10, 0, 2147483647, -2147483647 - 1).toString(), "10.0.2147483647.-2147483648");
}

TEST(UtilsTest, TheDeviceIdIsTheHashedIdOfANewDeviceId) {
    host::device::setLinkAddress("en0", host::device::LinkAddress{0x3C, 0x22, 0xFB, 0x01, 0x02, 0x03});
    const std::string id = getDeviceId();
    // The id must match a freshly built DeviceID's hashed id for the same link address.
    EXPECT_EQ(id, pf::DeviceID().getHashedDeviceId());
    EXPECT_EQ(id.size(), 40u);
    host::device::setLinkAddress("en0", host::device::LinkAddress{0x3C, 0x22, 0xFB, 0x01, 0x02, 0x04});
    // Changing one byte of the address changes the id, so each call recomputes it.
    EXPECT_NE(getDeviceId(), id) << "nothing is cached";
    // Restores the device profile so the fake link address does not leak into other tests.
    host::device::resetProfileForTesting();
}

} // namespace
} // namespace kcs::core
