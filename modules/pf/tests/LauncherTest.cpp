/*
 * Tests Launcher against the shared application's doubles for installed schemes and recorded
 * opened URLs, which are reset before and after each test.
 */
#include "pf/Launcher.h"

#include <gtest/gtest.h>

#include "host/ui/Application.h"

namespace pf {
namespace {

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override { app.resetForTesting(); }
    void TearDown() override { app.resetForTesting(); }

    host::ui::Application& app = host::ui::Application::sharedApplication();
    Launcher launcher;
};

// A non-empty suffix is joined to the scheme with a dash, so ("fooapp", "hd") checks "fooapp-hd",
// while an empty suffix checks the bare scheme.
TEST_F(LauncherTest, IsAppInstalledTestsTheSchemeWithTheSuffixAfterADash) {
    app.setInstalledSchemes({"fooapp"});
    EXPECT_TRUE(launcher.isAppInstalled("fooapp", ""));
    EXPECT_FALSE(launcher.isAppInstalled("fooapp", "hd"));

    app.setInstalledSchemes({"fooapp-hd"});
    EXPECT_FALSE(launcher.isAppInstalled("fooapp", ""));
    EXPECT_TRUE(launcher.isAppInstalled("fooapp", "hd"));
    EXPECT_TRUE(app.openedURLs().empty()); // asking opens nothing
}

// The text is passed on unchanged, even when it isn't a URL, and the platform's answer is
// returned: true only for the https link here.
TEST_F(LauncherTest, OpenURLHandsTheTextToThePlatformAndReturnsItsAnswer) {
    EXPECT_TRUE(launcher.openURL("https://example.com/ad?id=1"));
    EXPECT_FALSE(launcher.openURL("fooapp://open"));
    EXPECT_FALSE(launcher.openURL("not a url"));
    EXPECT_EQ(app.openedURLs(),
              (std::vector<std::string>{"https://example.com/ad?id=1", "fooapp://open", "not a url"}));
}

} // namespace
} // namespace pf
