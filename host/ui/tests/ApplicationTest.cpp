#include "host/ui/Application.h"

#include <gtest/gtest.h>

namespace host::ui {
namespace {

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { app.resetForTesting(); }
    void TearDown() override { app.resetForTesting(); }

    Application& app = Application::sharedApplication();
};

TEST_F(ApplicationTest, CanOpenWellFormedUrlsOfInstalledSchemesOnly) {
    app.setInstalledSchemes({"https", "fooapp-hd"});
    const struct {
        const char* url;
        bool canOpen;
    } cases[] = {
        {"https://example.com/a?b=c", true},
        {"HTTPS://example.com", true},
        {"fooapp-hd://open", true},
        {"fooapp://open", false},
        {"http://example.com", false},
        {"https://example.com/a b", false},
        {"://open", false},
        {"1https://x", false},
        {"no scheme", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(app.canOpenURL(c.url), c.canOpen) << c.url;
}

TEST_F(ApplicationTest, OpenRecordsEveryUrlAndAnswersWhetherItOpened) {
    EXPECT_TRUE(app.openURL("https://example.com"));
    EXPECT_FALSE(app.openURL("fooapp://open"));
    EXPECT_FALSE(app.openURL("not a url"));
    EXPECT_EQ(app.openedURLs(),
              (std::vector<std::string>{"https://example.com", "fooapp://open", "not a url"}));
}

} // namespace
} // namespace host::ui
