/*
 * Checks that DeviceInfo answers from the faked device profile, which is reset before and after
 * each test, and that UUID generates upper-case hyphenated identifiers that differ from call to
 * call.
 */
#include "pf/DeviceInfo.h"

#include <gtest/gtest.h>

#include <regex>

#include "host/device/Device.h"
#include "pf/UUID.h"

namespace pf {
namespace {

class DeviceInfoTest : public ::testing::Test {
protected:
    void SetUp() override { host::device::resetProfileForTesting(); }
    void TearDown() override { host::device::resetProfileForTesting(); }
};

TEST_F(DeviceInfoTest, AnswersComeFromThePlatform) {
    host::device::setMachineModel("iPhone10,3");
    host::device::setSystemVersion("16.4");
    host::device::setMainScreen(host::device::Screen{320, 568, 2.0f});
    DeviceInfo info;
    EXPECT_EQ(info.getPlatform(), "iOS");
    EXPECT_EQ(info.getManufacturer(), "Apple");
    EXPECT_EQ(info.getModel(), "iPhone10,3");
    EXPECT_EQ(info.getOSVersion(), "16.4");
    EXPECT_EQ(DeviceInfo::getScreenDpi(), 320);

    // The model is read again on each call rather than kept from construction, so an empty model
    // reaches the caller as an empty string.
    host::device::setMachineModel("");
    EXPECT_EQ(info.getModel(), "");
}

TEST_F(DeviceInfoTest, GeneratedUUIDsHaveTheStandardUpperCaseForm) {
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    UUID uuid;
    std::string first = uuid.generate();
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_NE(uuid.generate(), first);
}

} // namespace
} // namespace pf
