/*
 * Tests the ad helpers toInt, startsWith and getDpScale, and the base behaviour of View and
 * FakeView. The table tests run every case and print the input of any that fails.
 */
#include "ads/detail/View.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "FakeView.h"
#include "host/device/Device.h"
#include "testsupport/Fixture.h"

namespace kcs::ads {
namespace {

namespace device = host::device;

// Leading spaces and a sign are accepted, but anything after the digits, even a space, makes the
// result 0. Values past the int range clamp, so "2147483648" gives INT_MAX and "-99999999999"
// gives INT_MIN.
TEST(AdHelpersTest, ToIntReadsWholeDecimalNumbersAndSaturates) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {" 12", 12},
        {"+7", 7},
        {"-40", -40},
        {"12 ", 0},
        {"12.5", 0},
        {"", 0},
        {"1a", 0},
        {"0x10", 0},
        {"-0", 0},
        {"+", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999", INT_MIN},
        {"99999999999999999999", INT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(toInt(c.text), c.value) << '"' << c.text << '"';
    // A NUL inside the text is something after the number.
    EXPECT_EQ(toInt(std::string("12\0 3", 5)), 0);
}

TEST(AdHelpersTest, StartsWithComparesBytes) {
    const struct {
        const char* text;
        const char* prefix;
        bool starts;
    } cases[] = {
        {"abc", "", true},      {"", "", true},           {"ab", "abc", false},  {"abc", "abc", true},
        {"abc", "ab", true},    {"abc", "b", false},      {"Abc", "ab", false},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9", true},          // "été" starts with "é"
        {"\xc3\xa9t\xc3\xa9", "\xc3", true},              // the first byte of it too
        {"et\xc3\xa9", "\xc3\xa9", false},
    };
    // Comparison is by bytes and by case, and an empty prefix matches any text, so a prefix may
    // end inside a multi-byte character.
    for (const auto& c : cases) EXPECT_EQ(startsWith(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
}

class DpScaleTest : public testsupport::FrameworkTest {
protected:
    // The device profile is reset on both sides, so this test neither inherits nor leaves behind a
    // main screen.
    void SetUp() override { device::resetProfileForTesting(); }
    void TearDown() override { device::resetProfileForTesting(); }
};

TEST_F(DpScaleTest, IsPixelsPerInchOver160) {
    device::setMainScreen(device::Screen{314, 557, 2.038f}); // 326 ppi
    // The expected scale is the screen's 326 pixels per inch over 160: 326 / 160 = 2.0375.
    EXPECT_FLOAT_EQ(getDpScale(), 2.0375f);
    device::setMainScreen(std::nullopt); // 0 ppi
    // Without a main screen the density counts as 0, and so does the scale.
    EXPECT_EQ(getDpScale(), 0.0f);
}

TEST(AdViewTest, BaseShowAndHideRememberThePlacementAndAnswerFalse) {
    // A View with every pure method stubbed, so show and hide run View's own code.
    struct BareView : View {
        BareView() : View(nullptr, {}) {}
        void load(const std::map<std::string, std::string>&) override {}
        bool isVisible() override { return false; }
        void reset() override {}
        bool isLoading() override { return false; }
        bool isReady() override { return false; }
    };
    auto view = std::make_shared<BareView>();
    EXPECT_FALSE(view->show("preroll"));
    EXPECT_EQ(view->placement, "preroll");
    EXPECT_FALSE(view->hide("midroll"));
    EXPECT_EQ(view->placement, "midroll");
}

TEST(AdViewTest, FakeViewReportsFromInsideItsOwnCalls) {
    RecordingViewListener listener;
    auto view = std::make_shared<FakeView>(&listener);
    // Load sets no placement, so the ready report names "p" itself; the close report from onHide
    // takes "p2", which hide stored before running it.
    view->onLoad = [](FakeView& self) { self.reportState(VIEW_READY, "p"); };
    view->onHide = [](FakeView& self) { self.reportState(VIEW_CLOSED); };
    view->load({{"adId", "a"}});
    EXPECT_TRUE(view->hide("p2"));
    EXPECT_EQ(view->callNames(), (std::vector<std::string>{"load", "hide"}));
    EXPECT_EQ(view->calls[0].ad.at("adId"), "a");
    EXPECT_EQ(listener.events, (std::vector<std::string>{"state 3 [p]", "state 0 [p2]"}));
    EXPECT_EQ(listener.views[0], view.get());
}

} // namespace
} // namespace kcs::ads
