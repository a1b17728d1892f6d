/*
 * Tests the main view: the title bar, the tab strip, a horizontal scroll view holding four pages,
 * the channel page and overlays, all laid out from the screen size and the delegate's answers.
 * makeMainView puts a main view filling the screen into a key window, gives it a plain coloured
 * view for each slot and lays it out once. StubMainDelegate supplies the headings, the displayed
 * page, the orientation, and whether the player is open or a channel is opening. Tests then drive
 * the layout, the stacking order left by the setters, sponsored themes loaded through the image
 * loader, the channel and info zoom animations, the first-time-use hint and rendered screenshots,
 * advancing time with run.
 */
#include <gmock/gmock.h>

#include "ScreensTest.h"

#include "app/screens/CHMainView.h"
#include "host/base/Bundle.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/ViewDump.h"
#include "host/vendor/ImageLoader.h"

#include <filesystem>
#include <fstream>

using host::base::Color;
using host::ui::AffineTransform;
using host::ui::Point;
using host::ui::Rect;
using host::ui::View;
using screens_test::Near;

namespace {

// The root view controller's side, with answers a test sets.
class StubMainDelegate : public CHMainViewProtocol {
public:
    // Every respondsTo query returns answers, so setting it false makes the main view see no
    // headings, no displayed page and no handler for the buttons or the opening check.
    bool respondsToMainViewPageHeadingStrings() const override { return answers; }
    const std::vector<std::string>& mainViewPageHeadingStrings() override { return headings; }
    bool respondsToMainViewCurrentlyDisplayedPage() const override { return answers; }
    int64_t mainViewCurrentlyDisplayedPage() override { return page; }
    bool respondsToInfoButtonTapped() const override { return answers; }
    void infoButtonTapped(host::ui::Control&) override { ++infoTaps; }
    bool respondsToCloseButtonTapped() const override { return answers; }
    void closeButtonTapped(host::ui::Control&) override { ++closeTaps; }
    bool respondsToIsChannelOpeningInProgress() const override { return answers; }
    bool isChannelOpeningInProgress() override { return opening; }
    bool orientationIsPortrait() override { return portrait; }
    bool isVideoPlayerOpen() override { return playerOpen; }

    // Four headings give four pages, so the content is four screens wide.
    std::vector<std::string> headings{"guide", "featured", "channels", "history"};
    bool answers = true;
    // Pages are numbered from 1, so the default 2 is the featured page, one screen width into the
    // scroll view.
    int64_t page = 2;
    bool portrait = true;
    bool playerOpen = false;
    bool opening = false;
    int infoTaps = 0;
    int closeTaps = 0;
};

// True when no coordinate or size of the rect is NaN or infinite.
bool finite(const Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

::testing::AssertionResult SameRect(const Rect& actual, const Rect& expected) {
    // Compares position and size with Near and, on failure, prints both rects.
    if (Near(actual.minX(), expected.minX()) && Near(actual.minY(), expected.minY()) &&
        Near(actual.width(), expected.width()) && Near(actual.height(), expected.height())) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.minX() << ", " << actual.minY() << ", " << actual.width()
                                         << ", " << actual.height() << ") is not (" << expected.minX() << ", "
                                         << expected.minY() << ", " << expected.width() << ", " << expected.height()
                                         << ")";
}

// A bare view with only a background colour, used for every hosted slot.
std::shared_ptr<View> plainView(Color color) {
    auto view = std::make_shared<View>();
    view->setBackgroundColor(color);
    return view;
}

// An opaque image of one grey level: every byte is set to grey, then every fourth byte (the alpha)
// is set to 255.
std::shared_ptr<const host::ui::Image> solidImage(int width, int height, uint8_t grey = 200) {
    host::ui::Bitmap bitmap{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height * 4), grey)};
    for (size_t i = 3; i < bitmap.rgba.size(); i += 4) bitmap.rgba[i] = 255;
    return host::ui::Image::imageWithBitmap(std::move(bitmap));
}

class MainViewTest : public screens_test::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        delegate = std::make_shared<StubMainDelegate>();
    }
    void TearDown() override {
        mainView.reset();
        ScreensTest::TearDown();
    }

    // A main view filling the screen of `device`, in a key window, laid out once, with the four
    // pages, the tab strip and the channel page handed in.
    void makeMainView(const screens_test::Device& device = {}) {
        // The device is applied before the screen bounds are read; portrait is true only for a
        // phone taller than it is wide, so a tablet always reports landscape.
        useDevice(device);
        delegate->portrait = device.idiom == host::device::IDIOM_PHONE && device.height > device.width;
        const Rect screen = host::ui::Application::sharedApplication().screenBounds();
        window = std::make_shared<host::ui::Window>(screen);
        window->makeKeyAndVisible();
        mainView = CHMainViewCommon::create<CHMainView>(screen);
        mainView->setDelegate(delegate);
        window->addSubview(mainView);
        // All four pages share one blue; the strip and the channel page each get their own colour.
        for (auto* slot : {&tvGuide, &featured, &channels, &history}) *slot = plainView(Color{0, 0, 1, 1});
        navigationBar = plainView(Color{0.5, 0, 0, 1});
        channelPage = plainView(Color{0, 1, 0, 1});
        // The channel page starts hidden, as it is while no channel is open.
        channelPage->setHidden(true);
        mainView->setTvGuideView(tvGuide);
        mainView->setFeaturedChannelView(featured);
        mainView->setChannelsView(channels);
        mainView->setMyHistoryView(history);
        mainView->setNavigationBarView(navigationBar);
        mainView->setChannelView(channelPage);
        mainView->layoutIfNeeded();
    }

    std::shared_ptr<StubMainDelegate> delegate;
    std::shared_ptr<CHMainView> mainView;
    std::shared_ptr<View> tvGuide, featured, channels, history, navigationBar, channelPage;
};

// ---- Layout ---------------------------------------------------------------------------------------

TEST_F(MainViewTest, LayoutTableOnEachScreen) {
    using screens_test::Device;
    constexpr int32_t PHONE = host::device::IDIOM_PHONE;
    constexpr int32_t TABLET = host::device::IDIOM_PAD;
    // Per screen: the title-bar picture and height, and whether the status bar is hidden, which
    // happens only on phones in landscape.
    struct Case {
        Device device;
        const char* picture;
        double titleBarHeight;
        bool statusBarHidden;
    } cases[] = {
        {{PHONE, 320, 480}, "titlebar_portrait", 54.613, false},
        {{PHONE, 480, 320}, "titlebar_landscape", 31.664, true},
        {{PHONE, 320, 568}, "titlebar_portrait", 54.613, false},
        {{PHONE, 568, 320}, "titlebar_landscape_R4", 44, true},
        {{PHONE, 375, 667}, "titlebar_portrait", 64, false},
        {{PHONE, 667, 375}, "titlebar_landscape", 44, true},
        {{TABLET, 1024, 768}, "titlebar_landscape", 67.55, false},
        {{TABLET, 768, 1024}, "titlebar_landscape", 50.66, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.device.width) + " x " + std::to_string(c.device.height));
        host::ui::Application::sharedApplication().resetForTesting();
        makeMainView(c.device);
        // t is the title-bar height and s the status-bar strip (20 unless hidden); the pages fill
        // what is left below the 40-point strip, e.g. 375 × 667 gives 667 - 64 - 40 = 563.
        const double w = c.device.width, h = c.device.height, t = c.titleBarHeight;
        const double s = c.statusBarHidden ? 0 : 20;
        const double pages = h - t - 40;
        const bool phone = c.device.idiom == PHONE;
        EXPECT_EQ(mainView->titleBarImageName(), c.picture);
        EXPECT_EQ(host::ui::Application::sharedApplication().isStatusBarHidden(), c.statusBarHidden);
        EXPECT_EQ(mainView->statusBarBackgroundView->isHidden(), c.statusBarHidden);
        EXPECT_TRUE(SameRect(mainView->statusBarBackgroundView->frame(), Rect(0, 0, w, s)));
        EXPECT_TRUE(SameRect(mainView->titleBarImageView->frame(), Rect(0, 0, w, t)));
        EXPECT_TRUE(SameRect(navigationBar->frame(), Rect(0, t, w, 40)));
        EXPECT_TRUE(SameRect(mainView->titleBarShadow->frame(), Rect(0, t, w, 10)));
        EXPECT_TRUE(SameRect(mainView->contentScrollView->frame(), Rect(0, t + 40, w, pages)));
        EXPECT_TRUE(Near(mainView->contentScrollView->contentSize().width, 4 * w));
        EXPECT_TRUE(SameRect(mainView->mainBackgroundView->frame(), Rect(0, t + 40, w, pages)));
        EXPECT_TRUE(SameRect(mainView->sponsoredBackgroundView->frame(), Rect(0, t + 40, w, pages)));
        EXPECT_TRUE(SameRect(tvGuide->frame(), Rect(0, 0, w, pages)));
        EXPECT_TRUE(SameRect(history->frame(), Rect(3 * w, 0, w, pages)));
        // Page 2 of four puts the offset one screen width in.
        EXPECT_TRUE(Near(mainView->contentScrollView->contentOffset().x, w)); // page 2
        EXPECT_TRUE(SameRect(channelPage->frame(), Rect(0, 0, w, h)));
        const double logo = phone ? 150 : 173;
        // The logo is centred across and placed at s + (t - s)/2 - t/2, e.g. 20 + 22 - 32 = 10 for
        // t 64 and s 20; it is 150 wide on phones and 173 on tablets.
        EXPECT_TRUE(SameRect(mainView->titleBarLogoImageView->frame(), Rect(w / 2 - logo / 2, s + (t - s) / 2 - t / 2, logo, t)));
        // The info and close buttons are squares of side t - s at the two ends, just below the
        // status bar, e.g. 44 × 44 at y 20 on the 667-tall phone.
        EXPECT_TRUE(SameRect(mainView->openInfoViewButton->frame(), Rect(0, s, t - s, t - s)));
        EXPECT_TRUE(SameRect(mainView->closeButton->frame(), Rect(w - (t - s), s, t - s, t - s)));
        const Point spinner = mainView->loadingIndicatorView->center();
        EXPECT_TRUE(Near(spinner.x, w / 2));
        // The spinner sits 45% of the way down the pages, e.g. 104 + 0.45 × 563 = 357.35.
        EXPECT_TRUE(Near(spinner.y, t + 40 + 0.45 * pages));
        // The hint hand is 100 square and 120 in from the right edge on phones, at y 200 in
        // portrait and 170 in landscape. On tablets it is 160 square, 250 in from the right, with
        // its top 70 above mid-height. Its starting frame is kept so it can return there.
        const Rect hand = phone ? Rect(w - 120, delegate->portrait ? 200 : 170, 100, 100)
                                : Rect(w - 250, h / 2 - 70, 160, 160);
        EXPECT_TRUE(SameRect(mainView->canScrollIndicatorView->frame(), hand));
        EXPECT_TRUE(SameRect(mainView->canScrollIndicatorViewOriginatingFrame, hand));
        // Both are released per case so the next screen starts in a new window.
        window.reset();
        mainView.reset();
    }
}

TEST_F(MainViewTest, HostedOverlaysCoverTheirPlaces) {
    makeMainView();
    auto info = plainView(Color{1, 1, 1, 1});
    auto badNetwork = plainView(Color{1, 1, 1, 1});
    auto prompt = plainView(Color{1, 1, 1, 1});
    mainView->setInfoView(info);
    mainView->setBadNetworkView(badNetwork);
    mainView->setNotificationsPromptView(prompt);
    mainView->setNeedsLayout();
    mainView->layoutIfNeeded();
    // Info screen: strip and pages; overlays: the whole view.
    EXPECT_TRUE(SameRect(info->frame(), Rect(0, 64, 375, 667 - 64)));
    EXPECT_TRUE(SameRect(badNetwork->frame(), Rect(0, 0, 375, 667)));
    EXPECT_TRUE(SameRect(prompt->frame(), Rect(0, 0, 375, 667)));
    // The hand stands on its view's bottom-left corner, the touch mark at its fingertip.
    auto& hint = *mainView->canScrollIndicatorView;
    hint.layoutIfNeeded();
    // In its 100 × 100 view the hand is 75 square at (0, 25); the 50 × 42.5 touch mark is centred
    // at (67.5, 32.5).
    EXPECT_TRUE(SameRect(hint.handImageView->frame(), Rect(0, 25, 75, 75)));
    EXPECT_TRUE(SameRect(hint.touchImageView->bounds(), Rect(0, 0, 50, 42.5)));
    EXPECT_TRUE(Near(hint.touchImageView->center().x, 67.5));
    EXPECT_TRUE(Near(hint.touchImageView->center().y, 32.5));
}

// With answers, a page from 1 to 4 sets the offset to (page - 1) × 375, and 0 or 5 leave the 123
// set before each layout. Without answers the offset goes to 0.
TEST_F(MainViewTest, DisplayedPageSetsTheOffsetOnlyWithinOneToFour) {
    makeMainView();
    auto& scroll = *mainView->contentScrollView;
    struct Case {
        bool answers;
        int64_t page;
        double expectedOffset;
    } cases[] = {
        {true, 4, 3 * 375.0},
        {true, 1, 0},
        {true, 0, 123},   // none chosen yet: left where it is
        {true, 5, 123},
        {false, 3, 0},    // no answer: offset 0
    };
    for (const auto& c : cases) {
        scroll.setContentOffset(Point{123, 0});
        delegate->answers = c.answers;
        delegate->page = c.page;
        mainView->setNeedsLayout();
        mainView->layoutIfNeeded();
        EXPECT_TRUE(Near(scroll.contentOffset().x, c.expectedOffset)) << c.page;
    }
    // No headings answered: no content width.
    EXPECT_TRUE(Near(scroll.contentSize().width, 0));
}

// While the player is open, layout leaves the status bar as it was even though the delegate now
// says portrait; once the player is closed, portrait shows the bar again with its strip.
TEST_F(MainViewTest, StatusBarIsLeftAsThePlayerSetItWhileItIsOpen) {
    makeMainView(screens_test::Device{host::device::IDIOM_PHONE, 667, 375});
    auto& app = host::ui::Application::sharedApplication();
    ASSERT_TRUE(app.isStatusBarHidden());
    delegate->playerOpen = true;
    delegate->portrait = true;
    mainView->setNeedsLayout();
    mainView->layoutIfNeeded();
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_TRUE(mainView->statusBarBackgroundView->isHidden());
    delegate->playerOpen = false;
    mainView->setNeedsLayout();
    mainView->layoutIfNeeded();
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_FALSE(mainView->statusBarBackgroundView->isHidden());
    // A double-height bar (in a call) leaves the strip hidden.
    app.setInCallForTesting(true);
    mainView->setNeedsLayout();
    mainView->layoutIfNeeded();
    EXPECT_TRUE(mainView->statusBarBackgroundView->isHidden());
    // The hidden strip keeps its 20-point height.
    EXPECT_TRUE(Near(mainView->statusBarBackgroundView->frame().height(), 20));
}

// Without usable title-bar pictures the bar falls back to 64 tall in portrait and 44 in landscape,
// and the frames that depend on the bar stay finite.
TEST_F(MainViewTest, MissingOrBrokenTitleBarPictureGivesAPlainBarAndNoNaN) {
    // A bundle without the title-bar pictures, then one whose picture is damaged.
    const std::string dir = env.temp().path() + "/Bare.bundle";
    std::filesystem::create_directories(dir);
    // First a bare bundle, then the same bundle with an unreadable portrait picture added.
    for (bool damaged : {false, true}) {
        // Writes text into the portrait picture's file, so the file exists but holds no picture.
        if (damaged) std::ofstream(dir + "/titlebar_portrait.png") << "not a picture";
        // The main bundle points at the bare folder, so picture lookups find nothing or the
        // damaged file.
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(dir));
        for (bool portrait : {true, false}) {
            SCOPED_TRACE(std::string(damaged ? "damaged" : "missing") + (portrait ? " portrait" : " landscape"));
            host::ui::Application::sharedApplication().resetForTesting();
            makeMainView(portrait ? screens_test::Device{} : screens_test::Device{host::device::IDIOM_PHONE, 667, 375});
            const double t = portrait ? 64 : 44; // 44 under the status bar's 20, or without it
            EXPECT_TRUE(SameRect(mainView->titleBarImageView->frame(), Rect(0, 0, portrait ? 375 : 667, t)));
            EXPECT_TRUE(SameRect(mainView->contentScrollView->frame(),
                                 Rect(0, t + 40, portrait ? 375 : 667, (portrait ? 667 : 375) - t - 40)));
            for (const View* v : {static_cast<View*>(mainView->titleBarLogoImageView.get()),
                                  static_cast<View*>(mainView->openInfoViewButton.get()), featured.get(),
                                  static_cast<View*>(mainView->loadingIndicatorView.get()),
                                  static_cast<View*>(mainView->canScrollIndicatorView.get())}) {
                EXPECT_TRUE(finite(v->frame())) << v->className();
            }
            window.reset();
            mainView.reset();
        }
    }
}

// ---- Stacking order -------------------------------------------------------------------------------

TEST_F(MainViewTest, StackingOrderAfterEachSetter) {
    // Built with no window and no layout, to read the order each setter leaves.
    useDevice({});
    mainView = CHMainViewCommon::create<CHMainView>(Rect(0, 0, 375, 667));
    auto& m = *mainView;
    auto container = m.mainContentContainerView;
    auto order = [](const std::shared_ptr<View>& parent) {
        std::vector<const View*> list;
        for (auto& v : parent->subviews()) list.push_back(v.get());
        return list;
    };
    using List = std::vector<const View*>;
    const View* background = m.mainBackgroundView.get();
    const View* sponsored = m.sponsoredBackgroundView.get();
    const View* titleBar = m.titleBarImageView.get();
    const View* scroll = m.contentScrollView.get();
    const View* hand = m.canScrollIndicatorView.get();
    const View* shadow = m.titleBarShadow.get();
    const View* spinner = m.loadingIndicatorView.get();
    // Back to front: the backgrounds, the title bar, the pages' scroll view, the hint hand, then
    // the bar's shadow and the spinner. The status-bar strip lies over the whole content
    // container.
    EXPECT_EQ(order(container), (List{background, sponsored, titleBar, scroll, hand, shadow, spinner}));
    EXPECT_EQ(order(m.titleBarImageView),
              (List{m.titleBarLogoImageView.get(), m.openInfoViewButton.get(), m.closeButton.get()}));
    EXPECT_EQ(order(mainView), (List{container.get(), m.statusBarBackgroundView.get()}));
    EXPECT_TRUE(m.sponsoredBackgroundView->isHidden());
    EXPECT_TRUE(m.closeButton->isHidden());
    EXPECT_TRUE(m.canScrollIndicatorView->isHidden());
    EXPECT_TRUE(m.loadingIndicatorView->isHidden());

    auto info = plainView(Color{});
    auto strip = plainView(Color{});
    auto channel = plainView(Color{});
    auto badNetwork = plainView(Color{});
    auto prompt = plainView(Color{});
    // The info view goes above the hand and below the shadow, the strip then goes above the info
    // view, the channel page goes on top of the container, and the prompt and bad-network overlays
    // go above the status-bar strip in that order.
    m.setInfoView(info);
    EXPECT_EQ(order(container), (List{background, sponsored, titleBar, scroll, hand, info.get(), shadow, spinner}));
    m.setNavigationBarView(strip);
    EXPECT_EQ(order(container),
              (List{background, sponsored, titleBar, scroll, hand, info.get(), strip.get(), shadow, spinner}));
    m.setChannelView(channel);
    EXPECT_EQ(order(container).back(), channel.get());
    m.setNotificationsPromptView(prompt);
    m.setBadNetworkView(badNetwork);
    EXPECT_EQ(order(mainView), (List{container.get(), m.statusBarBackgroundView.get(), prompt.get(), badNetwork.get()}));

    // The same view again changes nothing; another one takes the place of the first.
    m.setNotificationsPromptView(prompt);
    m.setInfoView(info);
    EXPECT_EQ(order(mainView), (List{container.get(), m.statusBarBackgroundView.get(), prompt.get(), badNetwork.get()}));
    EXPECT_EQ(order(container),
              (List{background, sponsored, titleBar, scroll, hand, info.get(), strip.get(), shadow, spinner, channel.get()}));
    auto otherInfo = plainView(Color{});
    // A new info view is placed after the strip, and the old one leaves its parent.
    m.setInfoView(otherInfo);
    EXPECT_EQ(info->superview(), nullptr);
    EXPECT_EQ(m.infoView(), otherInfo);
    EXPECT_EQ(order(container), (List{background, sponsored, titleBar, scroll, hand, strip.get(), otherInfo.get(),
                                      shadow, spinner, channel.get()}));

    // Pages go into the scroll view, left to right by their frames.
    auto guide = plainView(Color{});
    auto featuredPage = plainView(Color{});
    m.setFeaturedChannelView(featuredPage);
    m.setTvGuideView(guide);
    EXPECT_EQ(order(m.contentScrollView), (List{featuredPage.get(), guide.get()}));
    // A null page removes the old one and leaves the slot empty.
    m.setTvGuideView(nullptr);
    EXPECT_EQ(order(m.contentScrollView), (List{featuredPage.get()}));
    EXPECT_EQ(m.tvGuideView(), nullptr);
}

// ---- Sponsored theme ------------------------------------------------------------------------------

TEST_F(MainViewTest, IncompleteThemesHideTheBackgroundWithOneLateYes) {
    // A theme that lacks the gradient colours or the picture URL hides the sponsored background,
    // answers true once on the next loop turn and starts no load.
    makeMainView();
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    const auto url = host::base::Url::parse("https://img.invalid/sponsor.png");
    auto colours = std::make_shared<CHSponsoredDisplayAttributes>();
    colours->startGradientColor = red;
    colours->endGradientColor = blue;
    auto urlOnly = std::make_shared<CHSponsoredDisplayAttributes>();
    urlOnly->backgroundImageUrl = url;
    struct Case {
        const char* name;
        std::shared_ptr<CHSponsoredDisplayAttributes> attributes;
    } cases[] = {{"none", nullptr}, {"colours only", colours}, {"picture only", urlOnly}};
    for (const auto& c : cases) {
        mainView->sponsoredBackgroundView->setHidden(false);
        std::vector<bool> answers;
        mainView->showTheme(c.attributes, [&](bool success) { answers.push_back(success); });
        EXPECT_TRUE(answers.empty()) << c.name; // never inside the call
        EXPECT_TRUE(mainView->sponsoredBackgroundView->isHidden()) << c.name;
        run(0);
        EXPECT_EQ(answers, std::vector<bool>{true}) << c.name;
        run(1000);
        EXPECT_EQ(answers.size(), 1u) << c.name;
    }
    // No load was started, not even for the theme that has a URL.
    EXPECT_TRUE(host::vendor::ImageLoader::shared().loadRecordForTesting().empty());
}

// A complete theme shows the gradient at once, red to blue at locations 0 and 1, with no picture
// yet. After the 20 ms load the answer and the picture both follow whether the load gave an image,
// and the background stays shown either way.
TEST_F(MainViewTest, CompleteThemeShowsTheGradientAndReportsThePicture) {
    makeMainView();
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    auto& loader = host::vendor::ImageLoader::shared();
    loader.scriptUrlForTesting("https://img.invalid/down.png", {nullptr, std::string("unreachable"), 20});
    loader.scriptUrlForTesting("https://img.invalid/up.png", {solidImage(4, 2), std::nullopt, 20});
    for (const char* url : {"https://img.invalid/down.png", "https://img.invalid/up.png"}) {
        // Only the up URL is scripted with an image; down fails.
        const bool loads = std::string(url).find("up") != std::string::npos;
        auto attributes = std::make_shared<CHSponsoredDisplayAttributes>();
        attributes->startGradientColor = red;
        attributes->endGradientColor = blue;
        attributes->backgroundImageUrl = host::base::Url::parse(url);
        std::vector<bool> answers;
        mainView->showTheme(attributes, [&](bool success) { answers.push_back(success); });
        auto& background = *mainView->sponsoredBackgroundView;
        EXPECT_FALSE(background.isHidden());
        EXPECT_EQ(background.gradientLayer().colors, (std::vector<Color>{red, blue}));
        EXPECT_EQ(background.gradientLayer().locations, (std::vector<double>{0, 1}));
        EXPECT_EQ(background.imageView->image(), nullptr); // no placeholder
        run(100);
        EXPECT_EQ(answers, std::vector<bool>{loads}) << url;
        EXPECT_EQ(background.imageView->image() != nullptr, loads) << url;
        EXPECT_FALSE(background.isHidden()) << url;
    }
    // The default background keeps the brand gradient.
    EXPECT_EQ(mainView->mainBackgroundView->gradientLayer().colors.size(), 2u);
}

// A newer theme replaces a pending picture load: only its picture lands and only it reports, and
// the earlier completion is never called.
TEST_F(MainViewTest, AnEarlierThemesPictureNeitherLandsOnALaterThemeNorReportsForIt) {
    makeMainView();
    auto& loader = host::vendor::ImageLoader::shared();
    auto slow = solidImage(2, 2), fast = solidImage(3, 3);
    loader.scriptUrlForTesting("https://img.invalid/slow.png", {slow, std::nullopt, 300});
    loader.scriptUrlForTesting("https://img.invalid/fast.png", {fast, std::nullopt, 10});
    auto theme = [](const char* url) {
        auto attributes = std::make_shared<CHSponsoredDisplayAttributes>();
        attributes->startGradientColor = Color{1, 0, 0, 1};
        attributes->endGradientColor = Color{0, 0, 1, 1};
        attributes->backgroundImageUrl = host::base::Url::parse(url);
        return attributes;
    };
    int earlier = 0, later = 0;
    // slow loads in 300 ms and fast in 10, so after 50 ms slow is still loading when fast is
    // requested.
    mainView->showTheme(theme("https://img.invalid/slow.png"), [&](bool) { ++earlier; });
    run(50);
    mainView->showTheme(theme("https://img.invalid/fast.png"), [&](bool) { ++later; });
    run(1000);
    EXPECT_EQ(mainView->sponsoredBackgroundView->imageView->image(), fast);
    EXPECT_EQ(earlier, 0);
    EXPECT_EQ(later, 1);

    // An unsponsored theme after a sponsored one still loading: no picture comes back.
    mainView->showTheme(theme("https://img.invalid/slow.png"), [&](bool) { ++earlier; });
    // The image is cleared and the loader reset, so any picture seen afterwards comes from this
    // second round.
    mainView->sponsoredBackgroundView->imageView->setImage(nullptr);
    loader.resetForTesting();
    loader.scriptUrlForTesting("https://img.invalid/slow.png", {slow, std::nullopt, 300});
    mainView->showTheme(theme("https://img.invalid/slow.png"), [&](bool) { ++earlier; });
    run(50);
    // Only the null theme's completion runs here, bringing later to 2, and the background ends
    // hidden.
    mainView->showTheme(nullptr, [&](bool) { ++later; });
    run(1000);
    EXPECT_EQ(mainView->sponsoredBackgroundView->imageView->image(), nullptr);
    EXPECT_TRUE(mainView->sponsoredBackgroundView->isHidden());
    EXPECT_EQ(earlier, 0);
    EXPECT_EQ(later, 2);
}

// ---- Channel page ---------------------------------------------------------------------------------

TEST_F(MainViewTest, OpeningZoomsOutOfTheTileAndCompletesOnce) {
    // Opening from a tile puts a snapshot of it in the container with the channel page on top,
    // animates both from the tile's frame for about 450 ms, and calls the completion once.
    makeMainView();
    // A 100 x 50 tile at (20, 100) of the featured page.
    auto tile = plainView(Color{1, 0, 0, 1});
    tile->setFrame(Rect(20, 100, 100, 50));
    featured->addSubview(tile);
    int completions = 0;
    // The tile form: the tile view and the page it sits in.
    mainView->showChannelViewAnimated(true, tile, featured, [&] { ++completions; });
    auto& container = *mainView->mainContentContainerView;
    ASSERT_GE(container.subviews().size(), 2u);
    // The snapshot is the second-to-last child, right under the channel page.
    auto snapshot = container.subviews()[container.subviews().size() - 2];
    EXPECT_EQ(snapshot->className(), "ImageView");
    EXPECT_EQ(container.subviews().back(), channelPage);
    // The featured page lies at the screen's left in the scroll view, so only the 104 points of
    // title bar and strip move the tile, giving (20, 204).
    const Rect tileInMain = mainView->convertRectFromView(tile->frame(), featured.get());
    EXPECT_TRUE(SameRect(tileInMain, Rect(20, 204, 100, 50)));
    EXPECT_FALSE(channelPage->isHidden());
    run(0); // the animation starts from the tile
    EXPECT_TRUE(SameRect(snapshot->presentationFrame(), tileInMain));
    // The page starts scaled to the tile's width, 100/375, keeping its aspect ratio, so it is 667
    // × 100/375 ≈ 177.9 tall around the tile's centre, i.e. inset vertically by 25 - 88.9.
    EXPECT_TRUE(SameRect(channelPage->presentationFrame(), tileInMain.insetBy(0, 25 - 667 * 100.0 / 375 / 2)));

    run(200); // half time
    const double startScale = 100.0 / 375;
    // Half way through, the page's scale is half way from 100/375 to 1 and both alphas are near
    // 0.5; the snapshot grows toward 1.2 × 667/50 ≈ 16, so about 8.5 at this point.
    EXPECT_TRUE(Near(channelPage->presentationTransform().a, (startScale + 1) / 2, 0.05));
    EXPECT_TRUE(Near(channelPage->presentationAlpha(), 0.5, 0.05));
    EXPECT_TRUE(Near(snapshot->presentationAlpha(), 0.5, 0.05));
    const double growth = 1.2 * 667 / 50;
    EXPECT_TRUE(Near(snapshot->presentationTransform().a, (1 + growth) / 2, 0.5));
    EXPECT_EQ(completions, 0);

    // By about 450 ms the completion has run, the snapshot is removed and the page is at identity,
    // full screen and opaque; more time does not call the completion again.
    run(250);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(snapshot->superview(), nullptr);
    EXPECT_TRUE(channelPage->transform().isIdentity());
    EXPECT_TRUE(SameRect(channelPage->frame(), Rect(0, 0, 375, 667)));
    EXPECT_EQ(channelPage->alpha(), 1);
    run(1000);
    EXPECT_EQ(completions, 1);
}

// With no animation, no picture, no view or a zero tile frame, the page is shown at once, opaque
// and unanimated, with no snapshot added; the completion still comes on the next loop turn, not
// during the call.
TEST_F(MainViewTest, OpeningWithoutPictureOrViewShowsThePageAtOnceWithALateCompletion) {
    makeMainView();
    auto tile = plainView(Color{1, 0, 0, 1});
    tile->setFrame(Rect(20, 100, 100, 50));
    featured->addSubview(tile);
    struct Case {
        const char* name;
        bool animated;
        std::shared_ptr<const host::ui::Image> image;
        std::shared_ptr<View> inView;
        Rect frame;
    } cases[] = {
        {"not animated", false, solidImage(10, 5), featured, Rect(20, 100, 100, 50)},
        {"no picture", true, nullptr, featured, Rect(20, 100, 100, 50)},
        {"no view", true, solidImage(10, 5), nullptr, Rect(20, 100, 100, 50)},
        {"zero tile", true, solidImage(10, 5), featured, Rect()},
    };
    for (const auto& c : cases) {
        channelPage->setHidden(true);
        channelPage->setAlpha(0.3);
        const size_t children = mainView->mainContentContainerView->subviews().size();
        int completions = 0;
        // The picture form: an image and a frame in place of the tile view.
        mainView->showChannelViewAnimated(c.animated, c.image, c.frame, Point{70, 125}, c.inView, [&] { ++completions; });
        EXPECT_FALSE(channelPage->isHidden()) << c.name;
        EXPECT_EQ(channelPage->alpha(), 1) << c.name;
        EXPECT_TRUE(channelPage->layer()->animations().empty()) << c.name;
        EXPECT_EQ(mainView->mainContentContainerView->subviews().size(), children) << c.name;
        EXPECT_EQ(completions, 0) << c.name;
        run(0);
        EXPECT_EQ(completions, 1) << c.name;
    }
    // The tile form without a tile is the same.
    int completions = 0;
    mainView->showChannelViewAnimated(true, std::shared_ptr<View>(), featured, [&] { ++completions; });
    run(0);
    EXPECT_EQ(completions, 1);
}

// Closing shrinks the page toward the tile. At half time (225 ms) its scale is half way from 1 to
// 75/375, its alpha near 0.5 and its centre near (187.5 + 100)/2 = 143.75. At the end it is hidden
// and reset to identity.
TEST_F(MainViewTest, ClosingShrinksIntoTheTileUnlessANewOpeningBegan) {
    makeMainView();
    // Opened without animation first, so there is a page to close.
    mainView->showChannelViewAnimated(false, std::shared_ptr<View>(), nullptr, nullptr);
    run(0);
    int completions = 0;
    mainView->hideChannelViewAnimated(true, Point{100, 200}, Rect(50, 175, 75, 50), [&] { ++completions; });
    run(225); // half time
    EXPECT_TRUE(Near(channelPage->presentationTransform().a, (1 + 75.0 / 375) / 2, 0.05));
    EXPECT_TRUE(Near(channelPage->presentationAlpha(), 0.5, 0.05));
    EXPECT_TRUE(Near(channelPage->presentationCenter().x, (187.5 + 100) / 2, 3));
    EXPECT_EQ(completions, 0);
    run(250);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(channelPage->isHidden());
    EXPECT_TRUE(channelPage->transform().isIdentity());

    // A new opening meanwhile: the page stays as the closing left it, the completion still runs.
    mainView->showChannelViewAnimated(false, std::shared_ptr<View>(), nullptr, nullptr);
    run(0);
    // With an opening reported in progress, the closing leaves the page shown at its final 75/375
    // scale and alpha 0, but still completes.
    delegate->opening = true;
    completions = 0;
    mainView->hideChannelViewAnimated(true, Point{100, 200}, Rect(50, 175, 75, 50), [&] { ++completions; });
    run(500);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(channelPage->isHidden());
    EXPECT_TRUE(Near(channelPage->transform().a, 75.0 / 375));
    EXPECT_EQ(channelPage->alpha(), 0);

    // An opening that starts while the closing runs keeps the page open.
    delegate->opening = false;
    completions = 0;
    int opened = 0;
    // This time the opening starts 200 ms into the closing: both completions run once and the page
    // ends fully open.
    mainView->hideChannelViewAnimated(true, Point{100, 200}, Rect(50, 175, 75, 50), [&] { ++completions; });
    run(200);
    delegate->opening = true;
    mainView->showChannelViewAnimated(false, std::shared_ptr<View>(), nullptr, [&] { ++opened; });
    run(500);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(channelPage->isHidden());
    EXPECT_TRUE(channelPage->transform().isIdentity());
    EXPECT_EQ(channelPage->alpha(), 1);
    EXPECT_TRUE(SameRect(channelPage->presentationFrame(), Rect(0, 0, 375, 667)));
}

// A zero target rect would shrink the page to nothing. Its frames must stay finite throughout, and
// a hit at (187, 400) must find a view other than the page at every step.
TEST_F(MainViewTest, ClosingIntoNoTileFlattensThePageWithoutNaNOrCatchingTouches) {
    makeMainView();
    mainView->showChannelViewAnimated(false, std::shared_ptr<View>(), nullptr, nullptr);
    run(0);
    int completions = 0;
    mainView->hideChannelViewAnimated(true, Point{}, Rect(), [&] { ++completions; });
    for (int step = 0; step < 5; ++step) {
        EXPECT_TRUE(finite(channelPage->presentationFrame()));
        EXPECT_TRUE(finite(channelPage->frame()));
        // The model is already flattened: touches reach the pages below.
        auto hit = window->hitTest(Point{187, 400});
        ASSERT_TRUE(hit);
        EXPECT_NE(hit, channelPage);
        EXPECT_TRUE(std::isfinite(channelPage->convertPointFromView(Point{10, 10}, nullptr).x));
        run(100);
    }
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(channelPage->isHidden());
}

// ---- Info screen ----------------------------------------------------------------------------------

TEST_F(MainViewTest, InfoScreenZoomsOutOfTheInfoButtonAndBackIntoTheCloseButton) {
    makeMainView();
    auto info = plainView(Color{1, 1, 1, 1});
    mainView->setInfoView(info);
    mainView->setNeedsLayout();
    mainView->layoutIfNeeded();
    info->setHidden(true);
    const Point home = info->center();
    const Point infoButton = mainView->convertPointFromView(mainView->openInfoViewButton->center(),
                                                            mainView->titleBarImageView.get());
    auto& openButton = *mainView->openInfoViewButton;
    auto& closeButton = *mainView->closeButton;
    // True when a hit test at the button's centre, in window coordinates, finds that very button.
    auto buttonHit = [&](host::ui::Button& button) {
        const Point p = button.convertPointToView(Point{button.bounds().width() / 2, button.bounds().height() / 2},
                                                  window.get());
        return window->hitTest(p).get() == &button;
    };
    ASSERT_TRUE(buttonHit(openButton));

    int shown = 0;
    mainView->showInfoViewWithCompletionHandler([&] { ++shown; });
    EXPECT_FALSE(info->isHidden());
    EXPECT_FALSE(openButton.isUserInteractionEnabled());
    EXPECT_FALSE(closeButton.isUserInteractionEnabled());
    EXPECT_FALSE(buttonHit(openButton));
    run(0);
    EXPECT_TRUE(Near(info->presentationCenter().x, infoButton.x, 1));
    EXPECT_TRUE(Near(info->presentationTransform().a, 0.01, 0.01));
    run(200);
    EXPECT_TRUE(Near(info->presentationAlpha(), 0.5, 0.05));
    EXPECT_TRUE(Near(closeButton.presentationAlpha(), 0.5, 0.05));
    EXPECT_EQ(shown, 0);
    run(250);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(info->transform().isIdentity());
    EXPECT_EQ(info->center(), home);
    EXPECT_TRUE(openButton.isHidden());
    EXPECT_EQ(openButton.alpha(), 1);
    EXPECT_FALSE(closeButton.isHidden());
    EXPECT_TRUE(buttonHit(closeButton));

    int hidden = 0;
    mainView->hideInfoViewWithCompletionHandler([&] { ++hidden; });
    EXPECT_FALSE(buttonHit(closeButton));
    run(200);
    EXPECT_TRUE(Near(info->presentationAlpha(), 0.5, 0.05));
    EXPECT_LT(info->presentationTransform().a, 0.9);
    run(250);
    EXPECT_EQ(hidden, 1);
    EXPECT_TRUE(info->isHidden());
    EXPECT_EQ(info->alpha(), 1);
    EXPECT_TRUE(info->transform().isIdentity());
    EXPECT_EQ(info->center(), home);
    EXPECT_TRUE(closeButton.isHidden());
    EXPECT_EQ(closeButton.alpha(), 1);
    EXPECT_FALSE(openButton.isHidden());
    EXPECT_TRUE(buttonHit(openButton));
}

// Taps reach the delegate only while its respondsTo answers are true.
TEST_F(MainViewTest, ButtonTapsGoToTheDelegateOnlyWhenItAnswers) {
    makeMainView();
    mainView->openInfoViewButton->sendActionsForControlEvents(host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    mainView->closeButton->sendActionsForControlEvents(host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    EXPECT_EQ(delegate->infoTaps, 1);
    EXPECT_EQ(delegate->closeTaps, 1);
    delegate->answers = false;
    mainView->openInfoViewButton->sendActionsForControlEvents(host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    mainView->closeButton->sendActionsForControlEvents(host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    EXPECT_EQ(delegate->infoTaps, 1);
    EXPECT_EQ(delegate->closeTaps, 1);
}

// ---- First-time-use hint --------------------------------------------------------------------------

TEST_F(MainViewTest, HintDragsTheFeaturedPageAndRepeatsUntilStopped) {
    // The hint loop: leg 1 drags the scroll bounds 50 points right while the hand, with its touch
    // mark, moves 50 left; leg 2 returns without the mark; leg 3 takes the hand home. A new round
    // starts about 2 s after the last one began, until the hint is stopped.
    makeMainView();
    auto& scroll = *mainView->contentScrollView;
    auto& hand = *mainView->canScrollIndicatorView;
    const double x = 375;
    const Rect rest = mainView->canScrollIndicatorViewOriginatingFrame;
    mainView->animateFirstTimeUse();
    EXPECT_TRUE(mainView->firstTimeUserCurrentlyAnimating);
    EXPECT_FALSE(hand.isHidden());
    EXPECT_FALSE(hand.touchImageView->isHidden());
    // The start time of the scroll's bounds animation identifies the round, so a second call
    // during the round must leave it unchanged.
    const int64_t started = scroll.layer()->animations().at("bounds").startMillis;

    run(350);
    mainView->animateFirstTimeUse(); // running: nothing changes
    EXPECT_EQ(scroll.layer()->animations().at("bounds").startMillis, started);
    EXPECT_TRUE(Near(scroll.presentationBounds().minX(), x + 50, 3));
    EXPECT_TRUE(Near(hand.presentationCenter().x, rest.midX() - 50, 3));

    run(400); // leg 2: back, the touch mark gone
    EXPECT_TRUE(hand.touchImageView->isHidden());
    EXPECT_TRUE(Near(scroll.bounds().minX(), x));
    run(300 + 700 + 350); // leg 3 half way: the hand goes home
    EXPECT_LT(hand.presentationCenter().x, rest.midX());
    EXPECT_GT(hand.presentationCenter().x, rest.midX() - 100);
    run(400); // the next round began
    EXPECT_TRUE(mainView->firstTimeUserCurrentlyAnimating);
    EXPECT_FALSE(hand.touchImageView->isHidden());
    ASSERT_EQ(scroll.layer()->animations().count("bounds"), 1u);
    // More than 2000 ms after the first round began.
    EXPECT_GT(scroll.layer()->animations().at("bounds").startMillis, started + 2000);
    EXPECT_GT(scroll.presentationBounds().minX(), x);

    // Stopping clears the flag by the next loop turn; after that no animation remains, the hand is
    // hidden and the page is back at one screen width.
    mainView->stopFirstTimeUseAnimation();
    run(0);
    EXPECT_FALSE(mainView->firstTimeUserCurrentlyAnimating);
    run(5000);
    EXPECT_TRUE(scroll.layer()->animations().empty());
    EXPECT_TRUE(hand.isHidden());
    EXPECT_TRUE(Near(scroll.bounds().minX(), x));
}

// Stopping in the first leg hides the hand at its starting frame at once, and the next loop turn
// puts the scroll bounds back at 375 with no animation left.
TEST_F(MainViewTest, StopInTheFirstLegPutsThePageBackAndEndsTheLoop) {
    makeMainView();
    auto& scroll = *mainView->contentScrollView;
    auto& hand = *mainView->canScrollIndicatorView;
    const Rect rest = mainView->canScrollIndicatorViewOriginatingFrame;
    mainView->animateFirstTimeUse();
    run(300);
    mainView->stopFirstTimeUseAnimation();
    EXPECT_TRUE(hand.isHidden());
    EXPECT_TRUE(SameRect(hand.frame(), rest));
    EXPECT_TRUE(SameRect(hand.presentationFrame(), rest));
    run(0);
    EXPECT_TRUE(Near(scroll.bounds().minX(), 375));
    EXPECT_TRUE(Near(scroll.presentationBounds().minX(), 375));
    EXPECT_FALSE(mainView->firstTimeUserCurrentlyAnimating);
    run(5000);
    EXPECT_TRUE(scroll.layer()->animations().empty());
    EXPECT_TRUE(hand.layer()->animations().empty());
    EXPECT_TRUE(hand.isHidden());

    // A stop between two rounds (the next one already posted) also ends it.
    mainView->animateFirstTimeUse();
    run(2400);
    mainView->stopFirstTimeUseAnimation();
    run(3000);
    EXPECT_FALSE(mainView->firstTimeUserCurrentlyAnimating);
    EXPECT_TRUE(scroll.layer()->animations().empty());
    EXPECT_TRUE(hand.isHidden());

    // Showing the info screen stops it too; afterwards it can start again.
    mainView->animateFirstTimeUse();
    run(100);
    mainView->showInfoViewWithCompletionHandler(nullptr);
    run(500);
    EXPECT_FALSE(mainView->firstTimeUserCurrentlyAnimating);
    EXPECT_TRUE(hand.isHidden());
    // Once the info screen has stopped the hint, it can start again right away.
    mainView->animateFirstTimeUse();
    EXPECT_TRUE(mainView->firstTimeUserCurrentlyAnimating);
}

// ---- Pictures -------------------------------------------------------------------------------------

TEST_F(MainViewTest, ScreenshotsShowTheFrameOverTheSponsoredBackground) {
    using screens_test::Device;
    // Each case themes the featured page with an 8 × 8 picture of grey 30 that loads at once,
    // dumps the view tree to check key frames and the absence of nan, renders the screen, saves it
    // as a PNG beside the bundle and samples two pixels.
    struct Case {
        const char* name;
        Device device;
        std::vector<std::string> lines;
    } cases[] = {
        {"main_view_phone_portrait",
         Device{},
         {"CHMainView frame=(0,0,375,667)", "ImageView frame=(0,0,375,64)", "ScrollView frame=(0,104,375,563)",
          "CHMainBackgroundView frame=(0,104,375,563)\n"}},
        {"main_view_phone_landscape",
         Device{host::device::IDIOM_PHONE, 667, 375},
         {"CHMainView frame=(0,0,667,375)", "ImageView frame=(0,0,667,44)", "ScrollView frame=(0,84,667,291)",
          "View frame=(0,0,667,0) hidden alpha=0.4"}},
        {"main_view_tablet",
         Device{host::device::IDIOM_PAD, 1024, 768},
         {"CHMainView frame=(0,0,1024,768)", "ScrollView frame=(0,107.55,1024,660.45)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::ui::Application::sharedApplication().resetForTesting();
        host::vendor::ImageLoader::shared().resetForTesting();
        host::vendor::ImageLoader::shared().scriptUrlForTesting("https://img.invalid/sponsor.png",
                                                                 {solidImage(8, 8, 30), std::nullopt, 0});
        makeMainView(c.device);
        // A clear featured page lets the sponsored background show through.
        featured->setBackgroundColor(Color{0, 0, 0, 0});
        auto attributes = std::make_shared<CHSponsoredDisplayAttributes>();
        attributes->startGradientColor = Color{0, 0.6, 0, 1};
        attributes->endGradientColor = Color{0, 0.3, 0, 1};
        attributes->backgroundImageUrl = host::base::Url::parse("https://img.invalid/sponsor.png");
        mainView->showTheme(attributes, nullptr);
        run(10);

        const std::string dump = host::ui::dumpViewTree(*window);
        for (const auto& line : c.lines) EXPECT_THAT(dump, ::testing::HasSubstr(line));
        EXPECT_THAT(dump, ::testing::HasSubstr("CHMainBackgroundView frame=(0,"));
        EXPECT_THAT(dump, ::testing::Not(::testing::HasSubstr("nan")));

        const std::filesystem::path dir =
            std::filesystem::path(screens_test::bundlePath()).parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        auto frame = host::render::renderScreen();
        std::string error;
        EXPECT_TRUE(frame.writePng((dir / (std::string(c.name) + ".png")).string(), error)) << error;
        const Rect pages = mainView->contentScrollView->frame();
        // The sponsor's dark grey picture fills the featured page.
        const Color middle = frame.colorAt(static_cast<int>(pages.midX() * 2), static_cast<int>(pages.midY() * 2));
        EXPECT_TRUE(Near(middle.red, 30 / 255.0, 0.05) && Near(middle.green, 30 / 255.0, 0.05)) << middle.red;
        // The title-bar picture is drawn, not the window's backdrop.
        const Color bar = frame.colorAt(4, static_cast<int>(mainView->titleBarImageView->frame().height()));
        // An alpha above 0.9 there means something opaque was drawn at the bar.
        EXPECT_GT(bar.alpha, 0.9);
        window.reset();
        mainView.reset();
    }
}

} // namespace
