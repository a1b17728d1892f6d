/*
 * Tests RichMediaView, which turns an ad description held in a string map into a page loaded in a
 * web view controller and relays the page's reports to a view listener and to analytics. Each test
 * builds a view with make() and usually loads a page ad with loadPage(). It then reads back the
 * controller through screen() and the loaded HTML through lastHtml(). The recording listener and
 * RecordingAnalytics flatten every report into a text line, so whole sequences of events can be
 * compared at once. The cases cover which ads qualify, how content is wrapped into a page, show
 * and hide states, display limits, failed presentation and the translation of page reports.
 */
#include "ads/detail/RichMediaView.h"

#include <gtest/gtest.h>

#include <memory>

#include "AdScreenFixture.h"
#include "AdsWebViewDelegate.h"
#include "ads/AdsPresentation.h"
#include "FakeView.h"
#include "ScriptPage.h"
#include "lang/Analytics.h"

namespace kcs::ads {
namespace {

using Ad = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// The transition length waited after show and hide so their animated steps finish.
constexpr int64_t TRANSITION_MILLIS = 400;
// The fixed start of every wrapped page, up to the opening of its style block; the golden test
// appends the rest for each centring choice.
const char* const PAGE_HEAD =
    "<html><head><meta name=\"viewport\" content=\"initial-scale=1, user-scalable=no\" /><style type=\"text/css\">";

// Flattens each analytics record into its name followed by " key=value" for each parameter, so
// "levelUp" with placement P becomes "levelUp placement=P".
class RecordingAnalytics : public lang::analytics::Listener {
public:
    void onEvent(const lang::analytics::Record& record) override {
        std::string line = record.name;
        for (const auto& [key, value] : record.parameters) line += " " + key + "=" + value;
        events.push_back(line);
    }
    Lines events;
};

class RichMediaViewTest : public AdScreenTest {
protected:
    void SetUp() override {
        AdScreenTest::SetUp();
        lang::analytics::addListener(&analytics);
    }
    void TearDown() override {
        lang::analytics::removeListener(&analytics);
        view.reset();
        AdScreenTest::TearDown();
    }
    std::shared_ptr<RichMediaView> make() {
        // Kept in the fixture so TearDown can release the view after the analytics listener has
        // been removed.
        view = std::make_shared<RichMediaView>(&listener, false, 0, 100, 640, 100, 1.0f);
        return view;
    }
    // A page ad, loaded.
    void loadPage(Ad extra = {}) {
        // The base ad is a rich-media banner pointing at a page URL; keys in extra overwrite it,
        // so one call can turn it into an interstitial image.
        Ad ad{{"contentType", "rich-media"}, {"content", "https://ad.example/page"}, {"adType", "banner"}};
        for (const auto& [key, value] : extra) ad[key] = value;
        view->load(ad);
        run(10);
    }
    // Dereferences the view's web view, so it may only be called while view->webView is set.
    VTRWebViewController& screen() { return *view->webView->impl().controller(); }
    // The HTML of the last load.
    std::string lastHtml() { return screen().webView()->loadsForTesting().back().html.value_or("(url)"); }

    RecordingViewListener listener;
    RecordingAnalytics analytics;
    std::shared_ptr<RichMediaView> view;
};

// An ad qualifies only with an allowed value in each of type, adType and contentType; each case
// drops or swaps one key, and the static isEligible and acceptance on a fresh view must agree on
// every case.
TEST_F(RichMediaViewTest, EligibilityNeedsAllThreeKeys) {
    const struct {
        Ad ad;
        bool eligible;
    } cases[] = {
        {{{"type", "ad"}, {"adType", "banner"}, {"contentType", "image"}}, true},
        {{{"type", "ad"}, {"adType", "expandable"}, {"contentType", "rich-media"}}, true},
        {{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "inline-rich-media"}}, true},
        {{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "video"}}, false},
        {{{"type", "otherSDK"}, {"adType", "banner"}, {"contentType", "image"}}, false},
        {{{"type", "ad"}, {"adType", "popup"}, {"contentType", "image"}}, false},
        {{{"adType", "banner"}, {"contentType", "image"}}, false},
        {{{"type", "ad"}, {"contentType", "image"}}, false},
        {{{"type", "ad"}, {"adType", "banner"}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RichMediaView::isEligible(c.ad), c.eligible) << c.ad.size();
        EXPECT_EQ(RichMediaView(&listener, false, 0, 0, 1, 1, 1.0f).acceptance(c.ad), c.eligible);
    }
}

// Uncentred, the wrapper only zeroes margins, padding and border; centred, it also sizes html and
// body to 100% and puts the content into a one-cell table filling the page.
TEST_F(RichMediaViewTest, WrapPageGolden) {
    EXPECT_EQ(RichMediaView::wrapPage("<b>x</b>", false),
              std::string(PAGE_HEAD) +
                  "html{margin:0;padding:0;border:0;}body{margin:0;padding:0;border:0;-webkit-user-select:none;"
                  "-webkit-touch-callout:none;-webkit-tap-highlight-color: rgba(0,0,0,0);}</style></head><body>"
                  "<b>x</b></body></html>");
    EXPECT_EQ(RichMediaView::wrapPage("<b>x</b>", true),
              std::string(PAGE_HEAD) +
                  "html{height:100%;width:100%;margin:0;padding:0;border:0;}body{height:100%;width:100%;margin:0;"
                  "padding:0;border:0;-webkit-user-select:none;-webkit-touch-callout:none;-webkit-tap-highlight-color: "
                  "rgba(0,0,0,0);}</style></head><body><table style='height:100%;width:100%;margin:0;padding:0;border:0'>"
                  "<tr><td style='vertical-align:midle;text-align:center'><b>x</b></td></tr></table></body></html>");
}

// An image ad becomes an img inside a link; a missing link gives an empty href, and quotes,
// ampersands and angle brackets in either URL are written as entities, so the quote in the third
// link stays inside the href value.
TEST_F(RichMediaViewTest, ImagePageLinksTheImageWithItsAttributesEscaped) {
    const struct {
        const char* link;
        const char* image;
        const char* body;
    } cases[] = {
        {nullptr, "https://cdn.example/a.png", R"(<a href="" target="_blank"><img src="https://cdn.example/a.png"/></a>)"},
        {"https://shop.example/x", "https://cdn.example/a.png",
         R"(<a href="https://shop.example/x" target="_blank"><img src="https://cdn.example/a.png"/></a>)"},
        {"https://shop.example/\" onclick=\"x()", "https://cdn.example/a.png?a=1&b='<>'",
         R"x(<a href="https://shop.example/&quot; onclick=&quot;x()" target="_blank">)x"
         R"x(<img src="https://cdn.example/a.png?a=1&amp;b=&#39;&lt;&gt;&#39;"/></a>)x"},
    };
    for (const auto& c : cases) {
        make();
        Ad ad{{"contentType", "image"}, {"content", c.image}, {"adType", "banner"}};
        // The link key is only set when the case has one, to check the missing-link case.
        if (c.link) ad["link"] = c.link;
        view->load(ad);
        // Checked right after load() and before run(), so the HTML is already written; readiness
        // only comes after the 10 ms run below.
        EXPECT_EQ(lastHtml(), RichMediaView::wrapPage(c.body, false)) << c.body;
        // For an image ad content keeps the image URL, while for inline content it equals the
        // loaded HTML.
        EXPECT_EQ(view->content, c.image);
        run(10);
        EXPECT_TRUE(view->isReady());
    }
}

// Inline content is centred for an interstitial with no standard or with "html", not for an html
// banner or a "kavel" page, and for "mraid" only when mraid.js is not loaded by a script tag: a
// mere mention of mraid.js, or text before a script with another source, still gets centred.
TEST_F(RichMediaViewTest, InlineContentIsCentredByItsStandard) {
    const std::string tag = "<script src=\"mraid.js\"></script><p>ad</p>";
    const struct {
        const char* standard; // null: none given
        std::string content;
        bool interstitial;
        bool centred;
    } cases[] = {
        {nullptr, "<p>ad</p>", true, true},
        {"html", "<p>ad</p>", true, true},
        {"html", "<p>ad</p>", false, false},
        {"mraid", tag, true, false},
        {"mraid", "<p>mraid.js</p>", true, true},
        {"mraid", "mraid.js<script src=x></script>", true, true},
        {"kavel", "<p>ad</p>", true, false},
    };
    for (const auto& c : cases) {
        make();
        Ad ad{{"contentType", "inline-rich-media"}, {"content", c.content},
              {"adType", c.interstitial ? "interstitial" : "banner"}};
        if (c.standard) ad["richMediaStandard"] = c.standard;
        view->load(ad);
        EXPECT_EQ(lastHtml(), RichMediaView::wrapPage(c.content, c.centred)) << c.content;
        EXPECT_EQ(view->content, lastHtml());
    }
}

// The cases accept a lowercase script tag whose quoted src, in double or single quotes, ends in
// mraid.js; text mentions, inline script bodies, other tags, unquoted or unclosed attributes, an
// uppercase tag and empty input are all refused.
TEST(RichMediaScriptTagTest, TheScriptMustBeTheSourceOfAScriptTag) {
    const struct {
        const char* html;
        bool loads;
    } cases[] = {
        {"<script src=\"mraid.js\"></script>", true},
        {"<p>x</p><script type=\"text/javascript\" src='https://cdn.example/mraid.js'></script>", true},
        {"mraid.js", false},
        {"<p>mraid.js</p>", false},
        {"<script>var s = 'mraid.js';</script>", false},
        {"<script src=\"a.js\">mraid.js</script>", false},
        {"<scriptsrcmraid.js>", false},
        {"<script src=mraid.js", false},
        {"<SCRIPT src=\"mraid.js\">", false},
        {"<img src=\"mraid.js\">", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(RichMediaView::loadsMraidScript(c.html), c.loads) << c.html;
}

// A loaded banner with tracking and no animation reports one state line without placement; showing
// at Top adds a size, a state and an impression, a second show at the same placement is refused,
// and hiding reports a zero size and a final state and clears placement.
TEST_F(RichMediaViewTest, AFramedAdReportsItsSizeAndStatesAroundOneShow) {
    make();
    loadPage({{"track", "true"}, {"uiProperties", R"({"animation":"none"})"}});
    EXPECT_FALSE(screen().isFullScreen());
    EXPECT_EQ(screen().view()->frame(), host::ui::Rect(0, 50, 320, 50));
    EXPECT_EQ(screen().animation(), 3);
    EXPECT_EQ(listener.events, Lines{"state 3 []"});
    EXPECT_TRUE(view->show("Top"));
    EXPECT_FALSE(view->show("Top"));
    EXPECT_TRUE(view->hide("Top"));
    run(TRANSITION_MILLIS);
    EXPECT_EQ(listener.events, (Lines{"state 3 []", "size 640x100 [Top]", "state 1 [Top]", "impression  [Top]",
                                      "size 0x0 [Top]", "state 0 [Top]"}));
    EXPECT_TRUE(view->placement.empty());
}

// With adDisplayTimes 2, the second hide drops the web view, so the ad is no longer ready, its
// count stays at 2 and a third show is refused.
TEST_F(RichMediaViewTest, ADisplayLimitEndsTheAdAfterItsLastHide) {
    make();
    loadPage({{"adDisplayTimes", "2"}, {"adType", "interstitial"}, {"contentType", "image"},
              {"content", "https://cdn.example/a.png"}});
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(view->show("P")) << i;
        run(TRANSITION_MILLIS);
        ASSERT_TRUE(view->hide("P")) << i;
        run(TRANSITION_MILLIS);
        EXPECT_FALSE(view->isVisible());
    }
    EXPECT_FALSE(view->webView);
    EXPECT_FALSE(view->isReady());
    EXPECT_EQ(view->adDisplayTimes, 2);
    EXPECT_FALSE(view->show("P"));
}

// An outside hide() works only for an interstitial image; an interstitial rich-media page refuses
// it and stays visible both on its screen and in the view.
TEST_F(RichMediaViewTest, OnlyAnInterstitialImageCanBeHiddenFromOutside) {
    for (const char* type : {"rich-media", "image"}) {
        make();
        loadPage({{"adType", "interstitial"}, {"contentType", type}});
        ASSERT_TRUE(view->show("P"));
        run(TRANSITION_MILLIS);
        const bool image = std::string(type) == "image";
        EXPECT_EQ(view->hide("P"), image) << type;
        run(TRANSITION_MILLIS);
        EXPECT_EQ(screen().visible(), !image) << type;
        EXPECT_EQ(view->isVisible(), !image) << type;
    }
}

// No screen takes the page: the ad closes on the next turn, so whoever waits on it hears it end.
TEST_F(RichMediaViewTest, AnInterstitialThatCannotComeUpClosesAfterItsShow) {
    // orphan sits in no window, so returning it from the provider leaves nothing to present on,
    // while sliding, presented by root, makes a presentation already under way; both passes must
    // end alike.
    auto orphan = std::make_shared<host::ui::ViewController>(); // in no window
    auto sliding = std::make_shared<host::ui::ViewController>();
    for (bool presentationUnderWay : {false, true}) {
        SCOPED_TRACE(presentationUnderWay ? "a presentation under way" : "no screen to present on");
        make();
        loadPage({{"adType", "interstitial"}});
        if (presentationUnderWay)
            root->presentViewController(sliding, true, nullptr);
        else
            setRootViewControllerProvider([orphan] { return orphan; });
        listener.events.clear();
        platformLines.clear();
        // show() still succeeds and reports its state at once; the closing state only arrives
        // after run(), on a later turn.
        ASSERT_TRUE(view->show("P"));
        EXPECT_EQ(listener.events, Lines{"state 1 [P]"});
        run();
        EXPECT_EQ(listener.events, (Lines{"state 1 [P]", "state 0 [P]"}));
        EXPECT_FALSE(screen().visible());
        EXPECT_FALSE(view->isVisible());
        // Each cause writes the same single refusal line to the platform log.
        EXPECT_EQ(platformLines, Lines{"present refused: no screen to present on"});

        // Removes the provider and dismisses whatever root presented, so the next pass starts with
        // a free screen.
        setRootViewControllerProvider(nullptr);
        run(TRANSITION_MILLIS);
        root->dismissViewControllerAnimated(false, nullptr);
        run(TRANSITION_MILLIS);
    }
}

// The first two loads lack content or contentType and create neither a web view nor a load; a file
// URL still starts loading, yet after 10 ms it reports one state line and is not ready; a new page
// loaded while shown becomes ready without any report.
TEST_F(RichMediaViewTest, LoadResults) {
    make();
    view->load({{"contentType", "rich-media"}});
    view->load({{"content", "https://ad.example/page"}});
    EXPECT_FALSE(view->webView);
    EXPECT_FALSE(view->isLoading());

    view->placement = "P";
    view->load({{"contentType", "rich-media"}, {"content", "file:///etc/passwd"}, {"adType", "banner"}});
    EXPECT_TRUE(view->isLoading());
    run(10);
    EXPECT_EQ(listener.events, Lines{"state 4 []"});
    EXPECT_FALSE(view->isReady());

    loadPage({{"uiProperties", R"({"animation":"none"})"}});
    ASSERT_TRUE(view->show("P"));
    listener.events.clear();
    loadPage(); // a new page while shown: its success reports nothing
    EXPECT_TRUE(view->isReady());
    EXPECT_TRUE(listener.events.empty());
}

// Impression and click keep their ids, "other" is dropped, and an empty link becomes a click with
// no id; the real link opens in-app since linkEmbeddable is true; the video start reports a state
// line, the end a videoComplete with 99.9 given as 99 and another state line, and expansion a
// state line, while analytics hears nothing.
TEST_F(RichMediaViewTest, PageReportsBecomeAdReports) {
    make();
    loadPage({{"track", "true"}, {"linkEmbeddable", "true"}, {"uiProperties", R"({"animation":"none"})"}});
    ASSERT_TRUE(view->show("P"));
    listener.events.clear();
    auto& webView = *view->webView;
    view->onTrackEvent(webView, "impression", "a1");
    view->onTrackEvent(webView, "click", "l1");
    view->onTrackEvent(webView, "other", "x");
    view->onLinkClicked(webView, "");
    view->onLinkClicked(webView, "https://shop.example/x");
    view->onVideoStarted(webView);
    view->onVideoEnded(webView, "v1", 99.9f);
    view->onExpanded(webView);
    EXPECT_EQ(listener.events, (Lines{"impression a1 [P]", "click l1 [P]", "click  [P]",
                                      "open https://shop.example/x in-app [P]", "state 2 [P]", "videoComplete 99 v1 [P]",
                                      "state 1 [P]", "state 2 [P]"}));
    EXPECT_TRUE(analytics.events.empty());
}

// A custom name is kept only when nonempty, at most 64 characters long and without the cases'
// newline or 0x7f; kept names go to analytics with the placement, and the listener hears none of
// them.
TEST_F(RichMediaViewTest, CustomEventsGoToAnalyticsOnlyWithASoundName) {
    make();
    loadPage();
    view->placement = "P";
    auto& webView = *view->webView;
    for (const std::string& name : Lines{"levelUp", "", std::string(65, 'n'), std::string(64, 'n'), "a\nb", "a\x7f"})
        view->onTrackEvent(webView, "custom", name);
    EXPECT_EQ(analytics.events, (Lines{"levelUp placement=P", std::string(64, 'n') + " placement=P"}));
    EXPECT_EQ(listener.events, Lines{"state 3 []"});
}

TEST_F(RichMediaViewTest, AnMraidExpansionIsReportedAndItsCollapseHidesTheAd) {
    make();
    view->load({{"contentType", "inline-rich-media"},
                {"content", "<script src=\"mraid.js\"></script><p>ad</p>"},
                {"adType", "expandable"},
                {"richMediaStandard", "mraid"},
                {"uiProperties", R"({"animation":"none"})"}});
    // Each pump runs the scripts the app evaluated so far and feeds the page's frame navigations
    // back, so the page's bridge is set up before mraid.expand() is evaluated.
    ScriptPage page(screen().webView());
    run(10);
    page.pump();
    ASSERT_TRUE(view->show("P"));
    run(TRANSITION_MILLIS);
    page.pump();
    listener.events.clear();
    page.eval("mraid.expand()");
    EXPECT_EQ(listener.events, Lines{"state 2 [P]"});
    // Closing from the controller ends the expansion with a zero size and a final state and leaves
    // the ad hidden.
    screen().onCloseClicked();
    run(TRANSITION_MILLIS);
    EXPECT_EQ(listener.events, (Lines{"state 2 [P]", "size 0x0 [P]", "state 0 [P]"}));
    EXPECT_FALSE(view->isVisible());
    // The streamed message is only evaluated when the expectation fails, when errors has a first
    // entry.
    EXPECT_TRUE(page.errors.empty()) << page.errors.front();
}

// With a one-time display limit, hide ends the ad; within 1000 ms the view drops its web view and
// the controller itself is destroyed, for an interstitial and a banner alike.
TEST_F(RichMediaViewTest, ResetInsideHiddenReleasesThePageWhileItsScreenDisappears) {
    for (bool interstitial : {true, false}) {
        make();
        loadPage({{"adDisplayTimes", "1"},
                  {"adType", interstitial ? "interstitial" : "banner"},
                  {"contentType", "image"},
                  {"content", "https://cdn.example/a.png"}});
        // A weak pointer, so the test's own handle does not keep the controller alive and
        // expired() can show its release.
        std::weak_ptr<VTRWebViewController> controller = screen().webView() ? view->webView->impl().controller()
                                                                            : nullptr;
        ASSERT_TRUE(view->show("P"));
        run(TRANSITION_MILLIS);
        listener.events.clear();
        ASSERT_TRUE(view->hide("P"));
        run(1000);
        EXPECT_FALSE(view->webView);
        EXPECT_TRUE(controller.expired());
        EXPECT_EQ(listener.events.back(), "state 0 [P]");
        EXPECT_TRUE(view->placement.empty());
    }
}

} // namespace
} // namespace kcs::ads
