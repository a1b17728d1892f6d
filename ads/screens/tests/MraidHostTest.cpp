/*
 * Tests for the MRAID host in VTRWebViewController. The fixture builds a controller with a
 * recording delegate, loads a small ad page through ScriptPage, which runs the page-side mraid
 * script and logs what listeners hear, and then checks three channels: the window.mraidbridge
 * scripts the controller injects, the page's event log, and the delegate's journal. Commands go
 * from page to controller as js-call: navigations, which are accepted only from the ad's own main
 * frame; some tests bypass the page and call mraidProcessCommand or set mraid().state directly.
 * Tests call page->pump() after the clock has run before reading the page. The last two tests
 * cover the parsing helpers mraid::selectCommand and mraid::intValue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "AdScreenFixture.h"
#include "ScriptPage.h"
#include "VTRWebViewController.h"
#include "ads/detail/MraidCommands.h"
#include "host/ui/Image.h"

namespace kcs::ads {
namespace {

using host::ui::Rect;
using host::web::FrameInfo;
using host::web::NavigationType;
using Controller = VTRWebViewController;

// Milliseconds run() is given so a present or dismiss transition completes.
constexpr int64_t TRANSITION_MILLIS = 400;
// The change event expected just before ready; the two strings differ only in placementType.
const char* const READY_INLINE =
    R"(window.mraidbridge.fireChangeEvent({"screenSize":{"width":667,"height":375},"maxSize":{"width":667,"height":375},"support":{"inlineVideo":true},"placementType":"inline"});)";
const char* const READY_INTERSTITIAL =
    R"(window.mraidbridge.fireChangeEvent({"screenSize":{"width":667,"height":375},"maxSize":{"width":667,"height":375},"support":{"inlineVideo":true},"placementType":"interstitial"});)";
// The page logs what a creative hears.
const char* const LISTENERS =
    "mraid.addEventListener('ready', function () { log.push('ready ' + mraid.getState() + ' ' + mraid.getPlacementType()); });"
    "mraid.addEventListener('stateChange', function (s) { log.push('state ' + s); });"
    "mraid.addEventListener('error', function (m, a) { log.push('error ' + a); });"
    "mraid.addEventListener('viewableChange', function (v) { log.push('viewable ' + typeof v + ' ' + v); });";

using Lines = std::vector<std::string>;

// Each load() builds a new controller, so tests that loop over cases start fresh on every pass.
class MraidHostTest : public AdScreenTest {
protected:
    // An MRAID screen with its page loaded (inline at 0,50 320x50 points, or full screen), and a
    // page that logs its events.
    void load(bool inlineAd = true) {
        // A new controller replaces any earlier one, so load() can be called repeatedly in one
        // test.
        controller = Controller::initWithDelegate(delegate, false);
        if (inlineAd) {
            // setX takes values twice the resulting point frame here: 0,100,640,100 gives
            // Rect(0,50,320,50), the default frame the tests check. Animation is off so frame
            // changes land at once.
            controller->setX(0, 100, 640, 100);
            controller->setUIProperties(R"({"animation":"none"})");
        }
        // The standard is set before loadHTML so the page gets the mraid bridge and ready
        // sequence.
        controller->setRichMediaStandard("mraid");
        page = std::make_unique<ScriptPage>(controller->webView());
        controller->loadHTML("<p>ad</p>", std::nullopt);
        // Listeners are added before the clock runs, so the page still hears the ready event and
        // logs it.
        page->eval(LISTENERS);
        run(10);
        page->pump();
    }
    // After presenting, the log and journal are cleared so each test sees only what its own steps
    // cause.
    void show(bool inlineAd = true) {
        load(inlineAd);
        controller->present();
        run(TRANSITION_MILLIS);
        page->pump();
        ASSERT_TRUE(controller->visible());
        page->takeLog();
        delegate->journal.clear();
    }
    // What the screen told the page, from `from` on.
    Lines bridgeCalls(size_t from = 0) {
        Lines calls;
        const auto& scripts = controller->webView()->scriptsForTesting();
        for (size_t i = from; i < scripts.size(); ++i) {
            if (scripts[i].rfind("window.mraidbridge.", 0) == 0) calls.push_back(scripts[i]);
        }
        return calls;
    }
    // Null when nothing is presented or when the presented controller is not a
    // VTRWebViewController.
    std::shared_ptr<Controller> presented() {
        return std::dynamic_pointer_cast<Controller>(root->presentedViewController());
    }
    // The page wraps the controller's web view, so it is released first.
    void TearDown() override {
        page.reset();
        controller.reset();
        AdScreenTest::TearDown();
    }

    std::shared_ptr<RecordingScreenDelegate> delegate = std::make_shared<RecordingScreenDelegate>();
    std::shared_ptr<Controller> controller;
    std::unique_ptr<ScriptPage> page;
};

// Both placement types in one test: state "default" comes first, then the screen and placement,
// then ready, and the listener sees state and placement already set. Expand properties default to
// the screen size, and sms is reported as unsupported.
TEST_F(MraidHostTest, ALoadedPageHearsItsStateTheScreenAndReadyInOrder) {
    for (bool inlineAd : {true, false}) {
        load(inlineAd);
        EXPECT_EQ(bridgeCalls(), (Lines{R"(window.mraidbridge.fireChangeEvent({"state":"default"});)",
                                        inlineAd ? READY_INLINE : READY_INTERSTITIAL,
                                        "window.mraidbridge.fireReadyEvent();"}));
        EXPECT_EQ(page->takeLog(), Lines{inlineAd ? "ready default inline" : "ready default interstitial"});
        EXPECT_EQ(page->eval("JSON.stringify([mraid.getVersion(), mraid.getScreenSize(), mraid.getMaxSize(),"
                             " mraid.getExpandProperties(), mraid.supports('inlineVideo'), mraid.supports('sms')])"),
                  R"(["2.0",{"width":667,"height":375},{"width":667,"height":375},)"
                  R"({"width":667,"height":375,"useCustomClose":false,"isModal":true},true,false])");
        EXPECT_TRUE(page->errors.empty()) << page->errors.front();
        EXPECT_EQ(delegate->journal, Lines{"loaded"});
        delegate->journal.clear();
    }
}

// Expanding without a URL makes the view fill the root's bounds over a half-transparent black
// background and adds a 50x50 close button with an image. A second expand is refused by the page
// itself, so no command navigation is sent. Tapping close restores the inline frame and removes
// the button, while the ad stays visible.
TEST_F(MraidHostTest, ExpandWithoutAUrlFillsTheSuperviewUntilTheCloseButtonCollapsesIt) {
    show();
    page->eval("mraid.expand()");
    const auto& view = controller->view();
    EXPECT_EQ(view->frame(), root->view()->bounds());
    EXPECT_EQ(view->backgroundColor(), (host::base::Color{0, 0, 0, 0.5}));
    ASSERT_TRUE(controller->closeButton());
    EXPECT_EQ(controller->closeButton()->frame(), Rect(325, 0, 50, 50));
    EXPECT_TRUE(controller->closeButton()->imageForState(host::ui::CONTROL_STATE_NORMAL));
    EXPECT_EQ(delegate->journal, Lines{"expanded"});
    EXPECT_EQ(page->takeLog(), Lines{"state expanded"});

    const size_t sent = page->navigations.size();
    page->eval("mraid.expand()");
    EXPECT_EQ(page->takeLog(), Lines{"error expand"});
    EXPECT_EQ(page->navigations.size(), sent);

    ASSERT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier("ads-close"));
    run(100);
    page->pump();
    EXPECT_EQ(view->frame(), Rect(0, 50, 320, 50));
    EXPECT_FALSE(controller->closeButton());
    EXPECT_TRUE(controller->visible());
    EXPECT_EQ(delegate->journal, (Lines{"expanded", "collapsed"}));
    EXPECT_EQ(page->takeLog(), Lines{"state default"});
}

// With useCustomClose set before expanding, the close button has no image but tapping it still
// collapses the ad.
TEST_F(MraidHostTest, UseCustomCloseBeforeExpandingLeavesAnInvisibleWorkingButton) {
    show();
    page->eval("mraid.useCustomClose(true); mraid.expand();");
    ASSERT_TRUE(controller->closeButton());
    EXPECT_FALSE(controller->closeButton()->imageForState(host::ui::CONTROL_STATE_NORMAL));
    ASSERT_TRUE(host::ui::TouchDriver::tapAccessibilityIdentifier("ads-close"));
    run(100);
    EXPECT_EQ(delegate->journal, (Lines{"expanded", "collapsed"}));
}

// Expanding with a URL sends it percent-encoded along with the expand width, height and
// useCustomClose; the controller presents a full-screen second part that loads the decoded URL.
// The second page hears "expanded" and then ready as an interstitial. Its close dismisses it,
// returns the first part to default and clears secondPartController.
TEST_F(MraidHostTest, ExpandWithAUrlOpensASecondPartWhoseCloseReturnsTheFirstToDefault) {
    show();
    page->eval("mraid.expand('https://ad.example/second?a=1&b=2')");
    EXPECT_EQ(page->navigations.back(),
              "js-call:expand?url=https%3A%2F%2Fad.example%2Fsecond%3Fa%3D1%26b%3D2&width=667&height=375&useCustomClose=false");
    auto second = presented();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isFullScreen());
    EXPECT_EQ(second->webView()->loadsForTesting().back().url, "https://ad.example/second?a=1&b=2");
    EXPECT_EQ(delegate->journal, Lines{"expanded"});
    EXPECT_EQ(page->takeLog(), Lines{"state expanded"});

    ScriptPage secondPage(second->webView());
    secondPage.pump();
    secondPage.eval(LISTENERS);
    run(TRANSITION_MILLIS);
    secondPage.pump();
    EXPECT_EQ(secondPage.takeLog(), (Lines{"state expanded", "ready expanded interstitial"}));
    ASSERT_TRUE(second->closeButton());
    // The second part also takes commands only from its own page.
    EXPECT_FALSE(second->webView()->simulateNavigationForTesting("js-call:close", NavigationType::OTHER, false,
                                                                 FrameInfo{false, "https://ad.example"}));
    EXPECT_TRUE(presented());

    secondPage.eval("mraid.close()");
    run(TRANSITION_MILLIS);
    page->pump();
    EXPECT_FALSE(presented());
    EXPECT_EQ(page->takeLog(), Lines{"state default"});
    EXPECT_EQ(delegate->journal, (Lines{"expanded", "collapsed"}));
    EXPECT_EQ(controller->mraid().secondPartController, nullptr);
}

// Releasing the page and first controller dismisses the second part and frees it, shown by the
// expired weak reference.
TEST_F(MraidHostTest, ReleasingTheFirstPartDismissesTheSecond) {
    show();
    page->eval("mraid.expand('https://ad.example/second')");
    run(TRANSITION_MILLIS);
    std::weak_ptr<Controller> second = presented();
    ASSERT_FALSE(second.expired());
    page.reset();
    controller.reset();
    run(TRANSITION_MILLIS);
    EXPECT_FALSE(presented());
    EXPECT_TRUE(second.expired());
}

// A fresh controller per URL: non-web schemes and a malformed escape are refused at navigation,
// and the ad keeps its state, frame and journal untouched.
TEST_F(MraidHostTest, ExpandToAnythingButAWebPageIsIgnored) {
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "%zz"}) {
        show();
        ASSERT_FALSE(controller->webView()->simulateNavigationForTesting(
            std::string("js-call:expand?url=") + url, NavigationType::OTHER, false, controller->webView()->mainFrame()));
        page->pump();
        EXPECT_FALSE(presented()) << url;
        EXPECT_EQ(controller->mraid().state, Controller::MRAID_DEFAULT) << url;
        EXPECT_EQ(controller->view()->frame(), Rect(0, 50, 320, 50)) << url;
        EXPECT_TRUE(delegate->journal.empty()) << url;
    }
}

// Traced cases on the 667x375 screen: width 5000 is cut to 667; a 100x60 box at offsetX -30,
// offsetY 400 is pulled back to x 0 and y 375-60=315; with allowOffscreen true nothing is clamped.
// The last case omits allowOffscreen, whose default is true, so its huge offset is kept. Resizing
// adds an imageless close button and tells the delegate nothing.
TEST_F(MraidHostTest, ResizeIsClampedToTheScreenUnlessOffscreenIsAllowed) {
    const struct {
        const char* properties;
        Rect frame;
    } cases[] = {
        {"{width: 5000, height: 60, offsetX: 0, offsetY: 0, allowOffscreen: false}", Rect(0, 0, 667, 60)},
        {"{width: 100, height: 60, offsetX: -30, offsetY: 400, allowOffscreen: false}", Rect(0, 315, 100, 60)},
        {"{width: 5000, height: 60, offsetX: 0, offsetY: 0, allowOffscreen: true}", Rect(0, 0, 5000, 60)},
        {"{width: 100, height: 60, offsetX: -30, offsetY: 2147483647}", Rect(-30, 2147483647.0, 100, 60)},
    };
    for (const auto& c : cases) {
        show();
        page->eval(std::string("mraid.setResizeProperties(") + c.properties + "); mraid.resize();");
        EXPECT_EQ(controller->view()->frame(), c.frame) << c.properties;
        EXPECT_EQ(controller->mraid().state, Controller::MRAID_RESIZED) << c.properties;
        EXPECT_EQ(page->takeLog(), Lines{"state resized"}) << c.properties;
        ASSERT_TRUE(controller->closeButton());
        EXPECT_FALSE(controller->closeButton()->imageForState(host::ui::CONTROL_STATE_NORMAL));
        EXPECT_TRUE(delegate->journal.empty()) << c.properties;
    }
    // Expanding from "resized" keeps the default frame, which the collapse restores.
    page->eval("mraid.expand()");
    EXPECT_EQ(controller->view()->frame(), root->view()->bounds());
    controller->onCloseClicked();
    EXPECT_EQ(controller->view()->frame(), Rect(0, 50, 320, 50));
}

// For a 300x200 region and a 50x50 button, right gives x=300-50=250, center gives x=(300-50)/2=125
// and y=(200-50)/2=75, bottom gives y=150. An unknown or empty position falls back to top-right.
TEST_F(MraidHostTest, CloseButtonPositionFollowsTheResizeGravity) {
    const struct {
        const char* position;
        double x, y;
    } cases[] = {
        {"top-right", 250, 0},    {"top-left", 0, 0},         {"top-center", 125, 0}, {"center", 125, 75},
        {"bottom-right", 250, 150}, {"bottom-left", 0, 150}, {"bottom-center", 125, 150}, {"middle", 250, 0},
        {"", 250, 0},
    };
    show();
    for (const auto& c : cases) {
        // The command goes straight to the controller, past the page script, which would reject
        // unknown positions.
        controller->mraidProcessCommand(std::string("resize?width=300&height=200&offsetX=0&offsetY=0&customClosePosition=") +
                                        c.position);
        ASSERT_TRUE(controller->closeButton());
        EXPECT_EQ(controller->closeButton()->frame(), Rect(c.x, c.y, 50, 50)) << c.position;
    }
}

// Closing an interstitial from default hides it: the state goes to hidden and viewable to false,
// which the bridge sends as the string "false" but the page reports as a boolean.
TEST_F(MraidHostTest, CloseInDefaultHidesAndDismisses) {
    show(false);
    page->eval("mraid.close()");
    run(TRANSITION_MILLIS);
    page->pump();
    EXPECT_FALSE(controller->visible());
    EXPECT_EQ(page->takeLog(), (Lines{"state hidden", "viewable boolean false"}));
    EXPECT_EQ(page->eval("mraid.isViewable() === false && mraid.getState()"), "hidden");
    EXPECT_EQ(delegate->journal, Lines{"hidden"});
    EXPECT_EQ(bridgeCalls().back(), R"(window.mraidbridge.fireChangeEvent({"viewable":"false"});)");
    // Closing again is refused by the page.
    page->eval("mraid.close()");
    EXPECT_EQ(page->takeLog(), Lines{"error close"});
}

// For each case the state is forced and one command sent; nothing may change: state, frame,
// visibility, second part, journal or number of scripts sent to the page. Interstitials cannot
// expand or resize, loading and hidden ads accept nothing listed, an expanded ad cannot expand or
// resize, and unknown commands and playVideo are ignored.
TEST_F(MraidHostTest, CommandsInTheWrongStateOrModeAreIgnored) {
    const struct {
        bool inlineAd;
        int state;
        const char* command;
    } cases[] = {
        {false, Controller::MRAID_DEFAULT, "expand"},
        {false, Controller::MRAID_DEFAULT, "resize?width=100&height=100"},
        {true, Controller::MRAID_LOADING, "expand"},
        {true, Controller::MRAID_LOADING, "resize?width=100&height=100"},
        {true, Controller::MRAID_LOADING, "close"},
        {true, Controller::MRAID_HIDDEN, "close"},
        {true, Controller::MRAID_HIDDEN, "expand"},
        {true, Controller::MRAID_EXPANDED, "expand"},
        {true, Controller::MRAID_EXPANDED, "resize?width=100&height=100"},
        {true, Controller::MRAID_DEFAULT, "unknown"},
        {true, Controller::MRAID_DEFAULT, "playVideo?url=https%3A%2F%2Fcdn.example%2Fclip.mp4"},
    };
    for (const auto& c : cases) {
        show(c.inlineAd);
        controller->mraid().state = c.state;
        const Rect frame = controller->view()->frame();
        const size_t scripts = controller->webView()->scriptsForTesting().size();
        controller->mraidProcessCommand(c.command);
        run(TRANSITION_MILLIS);
        EXPECT_EQ(controller->mraid().state, c.state) << c.command;
        EXPECT_EQ(controller->view()->frame(), frame) << c.command;
        EXPECT_TRUE(controller->visible()) << c.command;
        EXPECT_FALSE(controller->mraid().secondPartController) << c.command;
        EXPECT_TRUE(delegate->journal.empty()) << c.command;
        EXPECT_EQ(controller->webView()->scriptsForTesting().size(), scripts) << c.command;
    }
}

// A subframe with the ad's own origin and a main frame with another origin are both refused.
TEST_F(MraidHostTest, CommandsOnlyComeFromTheAdsOwnPage) {
    show();
    const auto& webView = controller->webView();
    EXPECT_FALSE(webView->simulateNavigationForTesting("js-call:expand", NavigationType::OTHER, false,
                                                       FrameInfo{false, webView->mainFrame().origin}));
    EXPECT_FALSE(webView->simulateNavigationForTesting("js-call:expand", NavigationType::OTHER, false,
                                                       FrameInfo{true, "https://evil.example"}));
    EXPECT_EQ(controller->mraid().state, Controller::MRAID_DEFAULT);
    EXPECT_TRUE(delegate->journal.empty());
}

// Each bad call is rejected in the page and reported as an error naming the action, with no
// command navigation sent. Afterwards the getters still return their defaults, so no rejected
// setter leaves partial values behind.
TEST_F(MraidHostTest, TheScriptReportsBadCallsAsErrorsAndSendsNothing) {
    const struct {
        const char* call;
        const char* action;
    } cases[] = {
        {"mraid.setResizeProperties({width: 49, height: 60, offsetX: 0, offsetY: 0})", "setResizeProperties"},
        {"mraid.setResizeProperties({width: '100', height: 60, offsetX: 0, offsetY: 0})", "setResizeProperties"},
        {"mraid.setResizeProperties({width: 100, height: 60, offsetX: 0, offsetY: 0, customClosePosition: 'left'})",
         "setResizeProperties"},
        {"mraid.setResizeProperties({width: 100, height: 60, offsetX: 0, offsetY: 0, allowOffscreen: 'no'})",
         "setResizeProperties"},
        {"mraid.setResizeProperties(null)", "setResizeProperties"},
        {"mraid.setExpandProperties({width: -1})", "setExpandProperties"},
        {"mraid.setExpandProperties({useCustomClose: 'yes'})", "setExpandProperties"},
        {"mraid.setExpandProperties({colour: 'red'})", "setExpandProperties"},
        {"mraid.resize()", "resize"},
        {"mraid.open()", "open"},
        {"mraid.useCustomClose(1)", "useCustomClose"},
        {"mraid.setOrientationProperties({})", "setOrientationProperties"},
        {"mraid.createCalendarEvent({})", "createCalendarEvent"},
        {"mraid.storePicture('https://cdn.example/x.png')", "storePicture"},
        {"mraid.addEventListener('tick', function () {})", "addEventListener"},
    };
    load();
    page->takeLog();
    const size_t sent = page->navigations.size();
    for (const auto& c : cases) {
        page->eval(c.call);
        EXPECT_EQ(page->takeLog(), Lines{std::string("error ") + c.action}) << c.call;
    }
    EXPECT_EQ(page->navigations.size(), sent);
    EXPECT_EQ(page->eval("JSON.stringify([mraid.getResizeProperties(), mraid.getExpandProperties()])"),
              R"([{"width":-1,"height":-1,"offsetX":-1,"offsetY":-1,"customClosePosition":"top-right","allowOffscreen":true},)"
              R"({"width":667,"height":375,"useCustomClose":false,"isModal":true}])");
    EXPECT_TRUE(page->errors.empty());
}

// setX(20,40,600,200) reaches the page as currentPosition 10,20,300,100 and a 300x100 sizeChange,
// while the default position stays the inline frame.
TEST_F(MraidHostTest, ALayoutTellsThePageItsPosition) {
    show();
    page->eval("mraid.addEventListener('sizeChange', function (w, h) { log.push('size ' + w + 'x' + h); });");
    const size_t from = controller->webView()->scriptsForTesting().size();
    controller->setX(20, 40, 600, 200);
    page->pump();
    EXPECT_EQ(bridgeCalls(from),
              Lines{R"(window.mraidbridge.fireChangeEvent({"currentPosition":{"x":10,"y":20,"width":300,"height":100}});)"});
    EXPECT_EQ(page->takeLog(), Lines{"size 300x100"});
    EXPECT_EQ(page->eval("JSON.stringify([mraid.getCurrentPosition(), mraid.getDefaultPosition()])"),
              R"([{"x":10,"y":20,"width":300,"height":100},{"x":0,"y":50,"width":320,"height":50}])");
}

// Viewable is false before presenting, true once shown and false again after dismissal, each
// reported to listeners as a boolean.
TEST_F(MraidHostTest, ThePageIsViewableOnlyWhileShown) {
    load(false);
    page->takeLog();
    EXPECT_EQ(page->eval("mraid.isViewable()"), "false");
    controller->present();
    run(TRANSITION_MILLIS);
    page->pump();
    EXPECT_EQ(page->eval("mraid.isViewable()"), "true");
    controller->dismissAnimated(true);
    run(TRANSITION_MILLIS);
    page->pump();
    EXPECT_EQ(page->eval("typeof mraid.isViewable() + ' ' + mraid.isViewable()"), "boolean false");
    EXPECT_EQ(page->takeLog(), (Lines{"viewable boolean true", "viewable boolean false"}));
}

// An open is forwarded only after a tap on the ad: the tap at 100,70 lies inside the 0,50,320,50
// frame, and an open 1000 ms later goes through. After 1100 ms more, 2100 ms from the tap, opens
// are dropped.
TEST_F(MraidHostTest, OpenNeedsATapOnTheAdWithinTwoSeconds) {
    show();
    page->eval("mraid.open('https://shop.example/x?a=1&b=2')");
    EXPECT_TRUE(delegate->journal.empty());

    ASSERT_TRUE(host::ui::TouchDriver::tap(host::ui::Point{100, 70}));
    run(1000);
    page->eval("mraid.open('https://shop.example/x?a=1&b=2')");
    EXPECT_EQ(delegate->journal, Lines{"link https://shop.example/x?a=1&b=2"});

    run(1100);
    page->eval("mraid.open('https://shop.example/y')");
    page->eval("mraid.open('tel:0123456789')");
    EXPECT_EQ(delegate->journal, Lines{"link https://shop.example/x?a=1&b=2"});

    // Each dropped open leaves one line naming only where it led.
    Lines dropped;
    // platformLines is the fixture's capture of platform log output; dropped opens keep only
    // scheme and host, or just the scheme for tel.
    for (const auto& line : platformLines)
        if (line.rfind("mraid.open", 0) == 0) dropped.push_back(line);
    EXPECT_EQ(dropped, (Lines{"mraid.open dropped, no tap on the ad just before: https://shop.example",
                              "mraid.open dropped, no tap on the ad just before: https://shop.example",
                              "mraid.open dropped, no tap on the ad just before: tel:"}));
}

// Matching is by prefix and case-sensitive: "closeNow?x=1" is CLOSE, while "Close", empty text and
// unknown names give NONE.
TEST(MraidCommandsTest, TheFirstCommandTheTextBeginsWithIsChosen) {
    using mraid::Command;
    const struct {
        const char* text;
        Command command;
    } cases[] = {
        {"close", Command::CLOSE},          {"closeNow?x=1", Command::CLOSE},
        {"expand?url=", Command::EXPAND},   {"resize?width=1", Command::RESIZE},
        {"open?url=x", Command::OPEN},      {"playVideo?url=x", Command::PLAY_VIDEO},
        {"useCustomClose?useCustomClose=true", Command::USE_CUSTOM_CLOSE},
        {"Close", Command::NONE},           {"", Command::NONE},
        {"track?type=click", Command::NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(mraid::selectCommand(c.text), c.command) << c.text;
}

// Leading whitespace and one sign are skipped, digits are read until the first other character,
// and no digits gives 0, as in "- 5". Values beyond the int range saturate to its ends.
TEST(MraidCommandsTest, NumbersAreReadUpToTheFirstOtherCharacterAndSaturate) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},           {"  -17px", -17},     {"+8", 8},          {"\t12.9", 12},
        {"", 0},              {"abc", 0},           {"-", 0},           {"- 5", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(mraid::intValue(c.text), c.value) << c.text;
}

} // namespace
} // namespace kcs::ads
