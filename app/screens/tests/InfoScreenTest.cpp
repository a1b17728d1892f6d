/*
 * Checks the info screen: a menu of four entries whose pages load in a web view from addresses
 * read from the remote configuration. The fixture runs a local cloud server and routes the
 * configuration through a loopback session. Each test scripts the configuration answer, builds the
 * screen for a device and waits on the main loop until the expected load or request appears.
 * Further tests cover link taps and redirects, the delayed spinner, when the analytics view is
 * set, and the landscape and portrait layouts with their slide animation.
 */
#include "app/screens/CHInfoViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoopbackSession.h"
#include "ScreensTest.h"
#include "app/core/CHPlume.h"
#include "cloud/CloudServer.h"
#include "core/Configuration.h"
#include "host/base/UserDefaults.h"
#include "io/FileSystem.h"

namespace screens_test {
namespace {

using host::ui::IndexPath;
using host::ui::Rect;
using host::web::NavigationType;

// Path on the cloud server that configuration requests go to; tests script answers for it and
// count the requests made to it.
constexpr const char* CONFIGURATION_PATH = "/configuration/1.0/sessions/my";

using apptest::LoopbackSession;

// An answer repeated for every request (times is ALWAYS), sent as JSON with the given status and
// body.
cloud::ScriptedAnswer answer(int status, const std::string& body) {
    cloud::ScriptedAnswer scripted;
    scripted.times = cloud::ScriptedAnswer::ALWAYS;
    scripted.status = status;
    scripted.body = body;
    scripted.headers = {{"Content-Type", "application/json"}};
    return scripted;
}

class InfoScreenTest : public ScreensTest {
protected:
    // Order: the I/O roots are reset before the server starts, and the user defaults point at a
    // temp file before the analytics are created, because the analytics read them.
    void SetUp() override {
        ScreensTest::SetUp();
        io::resetRootsForTesting();
        std::string error;
        ASSERT_TRUE(m_cloud.start(error)) << error;
        auto session = std::make_shared<LoopbackSession>(m_cloud.baseUrl());
        // No production session: the facade's other parts reach nothing. The analytics read the
        // user defaults.
        host::base::UserDefaults::configureStandard(env.temp().file("defaults"));
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(nullptr));
        CHPlume::sharedInstance().setPlumeAnalytics(std::make_shared<CHPlumeAnalytics>(nullptr));
        CHPlume::sharedInstance().setPlumeConfiguration(
            std::make_shared<CHPlumeConfiguration>(std::make_shared<kcs::Configuration>(session)));
    }
    // The screen is released first, then the facade parts are cleared before the server stops; the
    // I/O roots are reset again so no file state reaches the next test.
    void TearDown() override {
        screen.reset();
        CHPlume::sharedInstance().setPlumeConfiguration(nullptr);
        CHPlume::sharedInstance().setPlumeAnalytics(nullptr);
        CHPlume::sharedInstance().setPlumeAds(nullptr);
        CHPlume::sharedInstance().setPlumeIdentityWrapper(nullptr);
        m_cloud.stop();
        ScreensTest::TearDown();
        io::resetRootsForTesting();
    }

    // Replaces what the server answers on the configuration path.
    void scriptConfiguration(int status, const std::string& body) { m_cloud.script(CONFIGURATION_PATH, {answer(status, body)}); }

    void build(const Device& device) {
        useDevice(device);
        screen = std::make_shared<CHInfoViewController>();
        showInWindow(screen);
    }

    // Runs the SDK tick and the main loop until `condition` holds; the answers come over loopback.
    bool waitFor(const std::function<bool()>& condition) { return env.runUntil(condition); }
    // The URLs the web view loaded, in order.
    std::vector<std::string> loads() const {
        std::vector<std::string> urls;
        // A load made from HTML with no URL shows up as <html>.
        for (const auto& load : screen->contentWebView->loadsForTesting()) urls.push_back(load.url.value_or("<html>"));
        return urls;
    }
    std::shared_ptr<CHPlumeAnalyticsView> currentView() const {
        return CHPlume::sharedInstance().plumeAnalytics()->currentView.get();
    }
    // Simulates a navigation from the main frame of pages.test; the result tells whether the web
    // view lets it load.
    bool navigate(const std::string& url, NavigationType type) {
        return screen->contentWebView->simulateNavigationForTesting(url, type, true,
                                                                    host::web::FrameInfo{true, "https://pages.test"});
    }
    // A spinner counts as showing only when it is not hidden and its presentation alpha is above
    // zero, so one still fading in already counts.
    bool spinnerShows() const {
        return !screen->loadingView->isHidden() && screen->loadingView->presentationAlpha() > 0;
    }

    cloud::CloudServer m_cloud{cloud::CloudData::defaults()};
    std::shared_ptr<CHInfoViewController> screen;
};

// Selecting an entry first loads about:blank, then the configured address once the configuration
// arrives. Every {language} is replaced (en here), and each address gets a query after ?; the
// query is empty except for credits, which carries version=1.0.
TEST_F(InfoScreenTest, EachEntryLoadsItsConfiguredAddressAfterTheBlankPage) {
    scriptConfiguration(200, R"({"config": {
        "channel.app.urls.aboutPage": "https://pages.test/{language}/about/{language}",
        "channel.app.urls.ageRatingsPage": "https://pages.test/ratings",
        "channel.app.urls.forParentsPage": "http://pages.test/parents",
        "channel.app.urls.creditsPage": "https://pages.test/{language}/credits"}})");
    build(Device{host::device::IDIOM_PAD, 1024, 768});
    const std::vector<std::string> expected = {
        "https://pages.test/en/about/en?",
        "https://pages.test/ratings?",
        "http://pages.test/parents?",
        "https://pages.test/en/credits?version=1.0",
    };
    for (int64_t index = 0; index < 4; ++index) {
        screen->setSelectedIndex(index);
        EXPECT_EQ(loads().back(), "about:blank");
        ASSERT_TRUE(waitFor([&] { return loads().back() == expected[static_cast<size_t>(index)]; }))
            << ::testing::PrintToString(loads());
    }
}

// A failed configuration (503), a file address, a javascript address and an address without a
// scheme all leave the page on about:blank.
TEST_F(InfoScreenTest, NoUsableAddressKeepsTheBlankPage) {
    for (const char* body : {"", R"({"config": {"channel.app.urls.aboutPage": "file:///etc/passwd"}})",
                             R"({"config": {"channel.app.urls.aboutPage": "javascript:alert(1)//"}})",
                             R"({"config": {"channel.app.urls.aboutPage": "pages.test/about"}})"}) {
        if (*body) {
            scriptConfiguration(200, body);
        } else {
            scriptConfiguration(503, "{}");
        }
        build(Device{host::device::IDIOM_PAD, 1024, 768});
        const size_t before = m_cloud.requests(CONFIGURATION_PATH).size();
        screen->setSelectedIndex(0);
        // Waits until the screen has asked for the configuration, then turns the loop 50 more
        // times so that any load it would start has had time to begin.
        ASSERT_TRUE(waitFor([&] { return m_cloud.requests(CONFIGURATION_PATH).size() > before; }));
        for (int i = 0; i < 50; ++i) waitFor([] { return true; });
        EXPECT_EQ(loads().back(), "about:blank") << body;
        m_cloud.clearScripts();
        // A fresh configuration object for each case, so the next case's answer is read rather
        // than one kept from this case.
        CHPlume::sharedInstance().setPlumeConfiguration(std::make_shared<CHPlumeConfiguration>(
            std::make_shared<kcs::Configuration>(std::make_shared<LoopbackSession>(m_cloud.baseUrl()))));
    }
}

// contentAddress gives an address only for http and https, matched regardless of letter case; ftp,
// about:, the empty string and an address with a space give none. The query is appended after a ?
// even when the address already has one, so x?y=1 becomes x?y=1?.
TEST_F(InfoScreenTest, AddressIsBuiltOnlyForWebSchemes) {
    struct Case {
        const char* value;
        const char* query;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases = {
        {"https://a.test/{language}/x", "", "https://a.test/de/x?"},
        {"HTTP://a.test/x", "version=1.0", "HTTP://a.test/x?version=1.0"},
        {"https://a.test/x?y=1", "", "https://a.test/x?y=1?"},
        {"ftp://a.test/x", "", std::nullopt},
        {"about:blank", "", std::nullopt},
        {"", "", std::nullopt},
        {"https://a.test/has space", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CHInfoViewController::contentAddress(c.value, "de", c.query), c.address) << c.value;
    }
}

TEST_F(InfoScreenTest, TappedWebAndMailLinksGoToTheSystemAndPagesOnlyLeadToWebPages) {
    build(Device{host::device::IDIOM_PAD, 1024, 768});
    auto& app = host::ui::Application::sharedApplication();
    app.clearOpenedURLs();
    // A tapped link is never loaded in the web view: the mailto and https links go to the
    // application to open, and tel is neither loaded nor opened.
    EXPECT_FALSE(navigate("mailto:parents@pages.test", NavigationType::LINK_CLICKED));
    EXPECT_FALSE(navigate("https://pages.test/more", NavigationType::LINK_CLICKED));
    EXPECT_FALSE(navigate("tel:+15550100", NavigationType::LINK_CLICKED));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"mailto:parents@pages.test", "https://pages.test/more"}));

    // Navigations that are not taps load only web pages and about:blank; file and javascript
    // addresses are refused, the latter also when it comes as a form submission.
    EXPECT_TRUE(navigate("https://pages.test/redirected", NavigationType::OTHER));
    EXPECT_TRUE(navigate("about:blank", NavigationType::OTHER));
    EXPECT_FALSE(navigate("file:///etc/passwd", NavigationType::OTHER));
    EXPECT_FALSE(navigate("javascript:alert(1)", NavigationType::FORM_SUBMITTED));

    // The system cannot open it: a web page loads in place, a mail link nowhere.
    app.setInstalledSchemes({});
    app.clearOpenedURLs();
    EXPECT_TRUE(navigate("https://pages.test/in-place", NavigationType::LINK_CLICKED));
    EXPECT_FALSE(navigate("mailto:parents@pages.test", NavigationType::LINK_CLICKED));
    // Both attempts are still recorded by the application, although only the web page then loads
    // in place.
    EXPECT_EQ(app.openedURLs().size(), 2u);
}

// Scripted pages: fast finishes after 400 ms and broken fails after 1000 ms. The spinner appears
// only after a load has run for half a second, so the fast page never shows it. The broken page
// shows it by 600 ms, is fully faded in by 750 ms and hides it by 1050 ms, after the failure.
TEST_F(InfoScreenTest, SpinnerWaitsHalfASecondAndHidesOnFinishOrFailure) {
    build(Device{host::device::IDIOM_PAD, 1024, 768});
    host::web::WebView::scriptPageForTesting("https://pages.test/fast", host::web::PageScript{400});
    host::web::WebView::scriptPageForTesting(
        "https://pages.test/broken",
        host::web::PageScript{1000, host::web::WebError{host::web::URL_ERROR_DOMAIN, -1004, "cannot connect"}});
    run(100);

    screen->contentWebView->loadRequest("https://pages.test/fast");
    for (int step = 0; step < 12; ++step) {
        run(50);
        EXPECT_FALSE(spinnerShows()) << step;
    }
    EXPECT_TRUE(screen->loadingView->isHidden());
    // The viewport width injected after the load is this tablet's page width, 1024 minus a third,
    // 682.67, written as 682.
    EXPECT_THAT(screen->contentWebView->scriptsForTesting().back(), ::testing::HasSubstr("width=682,initial-scale"));

    screen->contentWebView->loadRequest("https://pages.test/broken");
    run(600);
    EXPECT_TRUE(spinnerShows());
    run(150);
    EXPECT_EQ(screen->loadingView->presentationAlpha(), 1);
    run(300);
    EXPECT_TRUE(screen->loadingView->isHidden());
}

// The analytics view is set only when the screen appears, not by a selection made while it is
// hidden; after that each selection updates the info page, about for entry 0 and credits for entry
// 3.
TEST_F(InfoScreenTest, AnalyticsViewOnlyOnceTheScreenIsShown) {
    build(Device{host::device::IDIOM_PAD, 1024, 768});
    screen->view()->setHidden(true);
    screen->setSelectedIndex(0);
    EXPECT_EQ(currentView(), nullptr);
    screen->view()->setHidden(false);
    screen->viewAppeared();
    ASSERT_TRUE(currentView());
    EXPECT_EQ(currentView()->baseContext, 3);
    EXPECT_EQ(currentView()->infoPage, "about");
    EXPECT_EQ(currentView()->channelIdentifier, std::nullopt);
    screen->setSelectedIndex(3);
    EXPECT_EQ(currentView()->infoPage, "credits");
}

// In landscape the menu takes a third of the width but never less than 568/3 = 189.33, so the
// 480-wide phone gets 189.33 rather than 160 and the tablet gets 341.33. The page fills the rest,
// the back button is hidden and the spinner covers the page.
TEST_F(InfoScreenTest, LandscapeMenuIsNeverNarrowerThanAThirdOf568) {
    struct Case {
        Device device;
        double menuWidth;
    };
    for (const Case& c : {Case{{host::device::IDIOM_PHONE, 480, 320}, 568.0 / 3},
                          Case{{host::device::IDIOM_PAD, 1024, 768}, 1024.0 / 3}}) {
        build(c.device);
        EXPECT_TRUE(Near(screen->menuTableView->frame().width(), c.menuWidth));
        const Rect page = screen->contentContainerView->frame();
        EXPECT_TRUE(Near(page.origin.x, c.menuWidth));
        EXPECT_TRUE(Near(page.width(), c.device.width - c.menuWidth));
        EXPECT_FALSE(screen->contentContainerView->isHidden());
        EXPECT_TRUE(screen->backButton->isHidden());
        EXPECT_EQ(screen->contentWebView->frame().origin.y, 10);
        EXPECT_EQ(screen->loadingView->frame(), page);
    }
}

// In portrait the menu fills the screen and the page waits hidden off to the right. Selecting row
// 2 slides it from x 375 to 0 in about 400 ms while the menu moves to -375; back reverses this and
// hides the page again. The web view sits 50 below the page top, so it is 617 tall.
TEST_F(InfoScreenTest, PortraitPageSlidesInOverTheMenuAndBack) {
    scriptConfiguration(503, "{}");
    build(Device{host::device::IDIOM_PHONE, 375, 667});
    EXPECT_EQ(screen->menuTableView->frame(), Rect(0, 0, 375, 667));
    EXPECT_TRUE(screen->contentContainerView->isHidden());
    EXPECT_EQ(screen->contentWebView->frame(), Rect(0, 50, 375, 617));

    screen->didSelectRowAtIndexPath(*screen->menuTableView, IndexPath::forRow(2, 0));
    EXPECT_TRUE(screen->portraitSlideInAnimationInProgress);
    EXPECT_FALSE(screen->contentContainerView->isHidden());
    EXPECT_EQ(screen->contentContainerView->presentationFrame().origin.x, 375);
    EXPECT_EQ(screen->selectedIndex(), 2);
    run(200);
    // About half way through, so near 187.5, within 20 points.
    EXPECT_TRUE(Near(screen->contentContainerView->presentationFrame().origin.x, 187.5, 20));
    run(210);
    EXPECT_FALSE(screen->portraitSlideInAnimationInProgress);
    EXPECT_EQ(screen->contentContainerView->frame().origin.x, 0);
    EXPECT_EQ(screen->menuTableView->frame().origin.x, -375);

    screen->backbuttonTapped();
    run(410);
    EXPECT_EQ(screen->contentContainerView->frame().origin.x, 375);
    EXPECT_EQ(screen->menuTableView->frame().origin.x, 0);
    EXPECT_TRUE(screen->contentContainerView->isHidden());
}

// The version line gets its text at build but stays hidden; showVersion shows it at the
// bottom-left corner, 5 in, and the next layout hides it again.
TEST_F(InfoScreenTest, VersionLineShowsUntilTheNextLayout) {
    build(Device{host::device::IDIOM_PHONE, 375, 667});
    EXPECT_TRUE(screen->versionNumberLabel->isHidden());
    EXPECT_EQ(screen->versionNumberLabel->text(), "ver 1.0 (1)");
    screen->showVersion();
    EXPECT_FALSE(screen->versionNumberLabel->isHidden());
    const Rect label = screen->versionNumberLabel->frame();
    EXPECT_EQ(label.origin.x, 5);
    EXPECT_EQ(label.maxY(), 667);
    screen->view()->setNeedsLayout();
    screen->view()->layoutIfNeeded();
    EXPECT_TRUE(screen->versionNumberLabel->isHidden());
}

// Selecting row 1 marks that cell selected and shows its indicator; rows are 80 tall with a
// 26-point title font, and the title begins with a space.
TEST_F(InfoScreenTest, MenuRowsShowTheLocalizedTitles) {
    build(Device{host::device::IDIOM_PAD, 1024, 768});
    screen->setSelectedIndex(1);
    screen->view()->layoutIfNeeded();
    screen->menuTableView->layoutIfNeeded();
    EXPECT_EQ(screen->menuTableView->numberOfRowsInSection(0), 4);
    auto cell = std::dynamic_pointer_cast<CHInfoTableViewCell>(
        screen->menuTableView->cellForRowAtIndexPath(IndexPath::forRow(1, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), " Age ratings");
    EXPECT_TRUE(cell->isSelected());
    EXPECT_EQ(cell->textLabel()->font().pointSize, 26);
    EXPECT_FALSE(cell->selectedIndicatorLabel->isHidden());
    EXPECT_EQ(screen->menuTableView->rectForRowAtIndexPath(IndexPath::forRow(1, 0)).height(), 80);
}

} // namespace
} // namespace screens_test
