/*
 * Tests WebView by driving it through a recording delegate and comparing the delegate's journal
 * and the view's load records with expected lists. The policy question is asked inside the loading
 * call, while start, finish and fail arrive later on the main run loop. So each test acts,
 * advances the loop with run, and only then checks. The fixture puts the environment on a manual
 * clock so that scripted latencies pass as the loop is advanced. The table-driven test rebuilds
 * the view and recorder between its cases by calling TearDown and SetUp itself.
 */
#include "host/web/WebView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/base/Clock.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/ui/Canvas.h"
#include "host/ui/GestureRecognizer.h"
#include "testsupport/UiEnvironment.h"

namespace host::web {
namespace {

// Writes every delegate call as one line; answers the policy from `refuse` and `refuseScheme`.
class Recorder : public WebViewDelegate {
public:
    // Logs "ask <url> <type as int> main|sub", plus " from main|sub <origin>" when the request
    // names a source frame; the expected lines in these tests show OTHER as 5, LINK_CLICKED as 0,
    // going back as 2 and reload as 3.
    bool shouldStartLoad(WebView&, const WebRequest& request, NavigationType type) override {
        std::string line = "ask " + request.url + " " + std::to_string(static_cast<int>(type));
        line += request.targetsMainFrame ? " main" : " sub";
        if (request.sourceFrame) {
            line += std::string(" from ") + (request.sourceFrame->isMainFrame ? "main " : "sub ") +
                    request.sourceFrame->origin;
        }
        journal.push_back(line);
        // rfind from position 0 is a prefix test, so "js-call:track?type=click" is refused even
        // with refuse false, while any other URL is allowed until a test sets refuse.
        return !refuse && request.url.rfind("js-call:", 0) != 0;
    }
    // value_or("") keeps a view without a current URL from throwing; such a call would log "start
    // " with an empty URL.
    void didStartLoad(WebView& view) override { journal.push_back("start " + view.currentUrl().value_or("")); }
    void didFinishLoad(WebView& view) override { journal.push_back("finish " + view.currentUrl().value_or("")); }
    void didFailLoad(WebView&, const WebError& error) override {
        journal.push_back("fail " + error.domain + " " + std::to_string(error.code));
    }

    bool refuse = false;
    std::vector<std::string> journal;
};

// A web view with a recording delegate over the UI environment on a manual clock.
class WebViewTest : public testsupport::UiTest {
protected:
    // Set up in the constructor, so the clock is manual before SetUp builds the first view and
    // before any case rebuilds one.
    WebViewTest() { env.manualClock(1000); }
    void SetUp() override {
        // A 320 by 480 frame; the scroll view test expects the scroll view's frame to equal these
        // bounds.
        view = std::make_shared<WebView>(host::ui::Rect(0, 0, 320, 480));
        // Hands the view whatever `recorder` holds at this moment, which is why the table test
        // swaps in a fresh recorder before calling SetUp.
        view->setDelegate(recorder);
    }
    // Also called between the cases of one test, so that each starts from reset UI state.
    void TearDown() override {
        // Drops the fixture's reference before the UI state is reset;
        // ADelegateMayDropTheViewWhileItIsTold may already have left it null, and reset on null
        // does nothing.
        view.reset();
        testsupport::UiEnvironment::resetUi();
    }
    // Ten milliseconds is enough for a load with no scripted latency to reach its finish, as
    // NothingIsReportedInsideTheCallThatLoads shows.
    void run(int64_t millis = 10) { host::base::MainRunLoop::shared().runFor(millis); }
    // Always reads the current recorder, so it follows the swap made between table cases.
    std::vector<std::string>& journal() { return recorder->journal; }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<WebView> view;
};

TEST_F(WebViewTest, LoadsPlayTheirEventsInOrder) {
    // One case: a name for the trace, the action on a fresh view and recorder, the delegate lines
    // expected, and the load records expected after one second.
    struct Case {
        const char* name;
        std::function<void(WebView&, Recorder&)> act;
        std::vector<std::string> journal;
        std::vector<WebView::LoadRecord> loads;
    };
    using R = WebView::LoadRecord;
    const auto other = NavigationType::OTHER;
    const std::vector<Case> cases = {
        {"request",
         [](WebView& v, Recorder&) { v.loadRequest("https://a.example/x"); },
         {"ask https://a.example/x 5 main", "start https://a.example/x", "finish https://a.example/x"},
         {R{"https://a.example/x", std::nullopt, std::nullopt, other}}},
        {"html with base",
         [](WebView& v, Recorder&) { v.loadHTMLString("<p>hi</p>", "file:///bundle/pages/"); },
         {"ask file:///bundle/pages/ 5 main", "start file:///bundle/pages/", "finish file:///bundle/pages/"},
         {R{std::nullopt, "<p>hi</p>", "file:///bundle/pages/", other}}},
        {"html without base",
         [](WebView& v, Recorder&) { v.loadHTMLString("<p>hi</p>", std::nullopt); },
         {"ask about:blank 5 main", "start about:blank", "finish about:blank"},
         {R{std::nullopt, "<p>hi</p>", std::nullopt, other}}},
        {"refused by the policy",
         [](WebView& v, Recorder& r) {
             // Refusing before the load leaves only the question in the journal and no load
             // record, because nothing starts.
             r.refuse = true;
             v.loadRequest("https://a.example/x");
         },
         {"ask https://a.example/x 5 main"},
         {}},
        {"scripted failure",
         [](WebView& v, Recorder&) {
             // A scripted failure still counts as a load: the page is started, then failed with
             // the scripted domain and code, and its record stays.
             WebView::scriptPageForTesting("https://a.example/bad", {.failure = WebError{"NSURLErrorDomain", -1004, "no"}});
             v.loadRequest("https://a.example/bad");
         },
         {"ask https://a.example/bad 5 main", "start https://a.example/bad", "fail NSURLErrorDomain -1004"},
         {R{"https://a.example/bad", std::nullopt, std::nullopt, other}}},
        {"a new load cancels the pending one first",
         [](WebView& v, Recorder&) {
             // With 500 ms latency the page is still pending after 100 ms. The second load asks
             // its policy first, then cancels the slow page (-999), then starts, so the cancel
             // follows the new question.
             WebView::scriptPageForTesting("https://a.example/slow", {.latencyMillis = 500});
             v.loadRequest("https://a.example/slow");
             host::base::MainRunLoop::shared().runFor(100);
             v.loadRequest("https://a.example/next");
         },
         {"ask https://a.example/slow 5 main", "start https://a.example/slow", "ask https://a.example/next 5 main",
          "fail NSURLErrorDomain -999", "start https://a.example/next", "finish https://a.example/next"},
         {R{"https://a.example/slow", std::nullopt, std::nullopt, other},
          R{"https://a.example/next", std::nullopt, std::nullopt, other}}},
        {"stop",
         [](WebView& v, Recorder&) {
             // A held page never finishes by itself; even 5000 ms of loop time leaves it pending
             // until stopLoading fails it with -999.
             WebView::scriptPageForTesting("https://a.example/held", {.held = true});
             v.loadRequest("https://a.example/held");
             host::base::MainRunLoop::shared().runFor(5000);
             v.stopLoading();
         },
         {"ask https://a.example/held 5 main", "start https://a.example/held", "fail NSURLErrorDomain -999"},
         {R{"https://a.example/held", std::nullopt, std::nullopt, other}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Order matters: TearDown drops the old view and resets the UI, the new recorder must
        // exist before SetUp installs it, and only then does the case act.
        TearDown();
        recorder = std::make_shared<Recorder>();
        SetUp();
        c.act(*view, *recorder);
        // One second covers the longest scripted latency in the table (500 ms), so every case has
        // settled before the checks.
        run(1000);
        EXPECT_EQ(journal(), c.journal);
        EXPECT_EQ(view->loadsForTesting(), c.loads);
        // Every case, whether finished, failed, refused, cancelled or stopped, must leave the view
        // idle.
        EXPECT_FALSE(view->isLoading());
    }
}

TEST_F(WebViewTest, NothingIsReportedInsideTheCallThatLoads) {
    // Only the policy question happens inside this call; start and finish wait for the loop,
    // though currentUrl and isLoading change at once.
    view->loadRequest("https://a.example/x");
    EXPECT_EQ(journal(), std::vector<std::string>{"ask https://a.example/x 5 main"});
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(view->currentUrl(), "https://a.example/x");
    run();
    EXPECT_FALSE(view->isLoading());
}

TEST_F(WebViewTest, ScriptedLatencyHoldsTheFinish) {
    WebView::scriptPageForTesting("https://a.example/x", {.latencyMillis = 300});
    view->loadRequest("https://a.example/x");
    // 299 ms is one short of the 300 ms latency, so the load is still pending; the next
    // millisecond finishes it.
    run(299);
    EXPECT_TRUE(view->isLoading());
    run(1);
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(journal().back(), "finish https://a.example/x");
}

TEST_F(WebViewTest, TestsFinishOrFailAHeldLoad) {
    WebView::scriptPageForTesting("https://a.example/held", {.held = true});
    view->loadRequest("https://a.example/held");
    // A held load has not reported its start, so forcing the finish reports start then finish
    // together.
    EXPECT_TRUE(view->finishLoadForTesting()); // reports the start it had not reported yet
    EXPECT_EQ(journal(), (std::vector<std::string>{"ask https://a.example/held 5 main", "start https://a.example/held",
                                                   "finish https://a.example/held"}));
    run(1000);
    // After a forced finish nothing more arrives, and a second force returns false because no load
    // is pending.
    EXPECT_EQ(journal().size(), 3u);
    EXPECT_FALSE(view->finishLoadForTesting());

    view->loadRequest("https://a.example/held");
    run();
    // Forcing a failure reports the given domain and code; the journal shows the
    // frame-load-interrupted code as 102.
    EXPECT_TRUE(view->failLoadForTesting({WEB_KIT_ERROR_DOMAIN, WEB_KIT_ERROR_FRAME_LOAD_INTERRUPTED, "interrupted"}));
    EXPECT_EQ(journal().back(), "fail WebKitErrorDomain 102");
}

TEST_F(WebViewTest, BackAndForwardFollowTheHistory) {
    EXPECT_FALSE(view->canGoBack());
    view->loadRequest("https://a.example/1");
    run();
    // The first page alone gives no back entry; the second load makes one.
    EXPECT_FALSE(view->canGoBack());
    view->loadRequest("https://a.example/2");
    run();
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());

    journal().clear();
    // Going back asks the policy with type 2 and reloads the earlier page like any load.
    view->goBack();
    run();
    EXPECT_EQ(journal(), (std::vector<std::string>{"ask https://a.example/1 2 main", "start https://a.example/1",
                                                   "finish https://a.example/1"}));
    EXPECT_FALSE(view->canGoBack());
    EXPECT_TRUE(view->canGoForward());

    view->goForward();
    run();
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());
    EXPECT_EQ(view->currentUrl(), "https://a.example/2");

    // A new page from the middle drops what lay ahead.
    view->goBack();
    run();
    // Loading from the middle of the history drops the entry that lay ahead, so forward becomes
    // impossible.
    view->loadRequest("https://a.example/3");
    run();
    EXPECT_FALSE(view->canGoForward());
    EXPECT_EQ(view->loadsForTesting().back().url, "https://a.example/3");
}

TEST_F(WebViewTest, ReloadAsksWithReloadAndKeepsTheHistory) {
    view->loadRequest("https://a.example/1");
    run();
    journal().clear();
    // Reload asks with type 3 and adds no history entry, so back stays impossible after one page.
    view->reload();
    run();
    EXPECT_EQ(journal(), (std::vector<std::string>{"ask https://a.example/1 3 main", "start https://a.example/1",
                                                   "finish https://a.example/1"}));
    EXPECT_FALSE(view->canGoBack());
}

TEST_F(WebViewTest, ALinkTapIsAskedWithItsTypeAndLoadsWhenAllowed) {
    view->loadHTMLString("<a href='https://b.example/'>b</a>", "https://a.example/page");
    run();
    journal().clear();
    EXPECT_TRUE(view->simulateNavigationForTesting("https://b.example/", NavigationType::LINK_CLICKED, true,
                                                   view->mainFrame()));
    run();
    EXPECT_EQ(journal(), (std::vector<std::string>{"ask https://b.example/ 0 main from main https://a.example",
                                                   "start https://b.example/", "finish https://b.example/"}));
    EXPECT_EQ(view->loadsForTesting().back().type, NavigationType::LINK_CLICKED);

    recorder->refuse = true;
    // A refused link tap returns false and leaves the shown page in place.
    EXPECT_FALSE(view->simulateNavigationForTesting("https://c.example/", NavigationType::LINK_CLICKED, true,
                                                    view->mainFrame()));
    run();
    EXPECT_EQ(view->currentUrl(), "https://b.example/");
}

TEST_F(WebViewTest, ASubFrameNavigationReachesThePolicyAndNeverLoads) {
    view->loadHTMLString("<p>ad</p>", "https://ads.example/");
    run();
    journal().clear();
    const size_t loads = view->loadsForTesting().size();
    // Allowed or refused, a sub-frame's navigation leaves the page alone.
    view->simulateNavigationForTesting("js-call:track?type=click", NavigationType::OTHER, false,
                                       {false, "https://evil.example"});
    // Both calls target a sub-frame; the first is refused by the js-call prefix rule and the
    // second allowed, yet neither adds a load record nor starts loading.
    view->simulateNavigationForTesting("https://frame.example/", NavigationType::OTHER, false, view->mainFrame());
    run();
    EXPECT_EQ(journal(), (std::vector<std::string>{"ask js-call:track?type=click 5 sub from sub https://evil.example",
                                                   "ask https://frame.example/ 5 sub from main https://ads.example"}));
    EXPECT_EQ(view->loadsForTesting().size(), loads);
    EXPECT_FALSE(view->isLoading());
}

TEST_F(WebViewTest, ScriptsAreLoggedAndAnswered) {
    // The user agent reported to scripts is the one set on the device.
    host::device::setWebViewUserAgent("Agent/1.0 (test)");
    WebView::scriptAnswerForTesting("window.answer()", "42");
    // The title tag is matched whatever its case, and its text is trimmed, giving "Hello page".
    view->loadHTMLString("<html><head><TITLE>\n  Hello page </title></head></html>", std::nullopt);
    // Before the loop runs no page is shown, so the title is empty.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), ""); // not loaded yet
    run();
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Hello page");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "Agent/1.0 (test)");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("window.answer()"), "42");
    // A script with no scripted answer and no built-in meaning yields an empty string.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("anything.else()"), "");

    std::vector<std::string> answers;
    // The asynchronous form calls back on the loop, never inside this call, and passes no error
    // for a known answer.
    view->evaluateJavaScript("window.answer()",
                             [&](const std::string& result, const std::optional<WebError>& error) {
                                 EXPECT_FALSE(error);
                                 answers.push_back(result);
                             });
    EXPECT_TRUE(answers.empty());
    run();
    EXPECT_EQ(answers, std::vector<std::string>{"42"});
    // Every script is logged in evaluation order, whichever form evaluated it.
    EXPECT_EQ(view->scriptsForTesting(),
              (std::vector<std::string>{"document.title", "document.title", "navigator.userAgent", "window.answer()",
                                        "anything.else()", "window.answer()"}));
}

TEST_F(WebViewTest, TheUserAgentIsTheDevices) {
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), host::device::webViewUserAgent());
}

TEST_F(WebViewTest, TheTitleComesFromTheShownPage) {
    // A scripted title overrides whatever the page would give; dumpText shows that title.
    WebView::scriptPageForTesting("https://a.example/t", {.title = "Scripted"});
    view->loadRequest("https://a.example/t");
    run();
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Scripted");
    EXPECT_EQ(view->dumpText(), "Scripted");

    // While the next page loads, the shown page keeps its title.
    WebView::scriptPageForTesting("https://a.example/held", {.held = true});
    // The held script applies by URL, so this HTML load with that base URL stays pending too.
    view->loadHTMLString("<title>Next</title>", "https://a.example/held");
    run();
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Scripted");
    // Once the held load finishes, its page is shown and its title replaces the old one.
    view->finishLoadForTesting();
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Next");

    view->loadHTMLString("<p>untitled</p>", "https://a.example/u");
    run();
    // A page without a title shows its URL in dumpText.
    EXPECT_EQ(view->dumpText(), "https://a.example/u");
}

TEST_F(WebViewTest, OriginsOfUrls) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://A.Example/path?q", "https://a.example"},
        {"http://a.example:8080/", "http://a.example:8080"},
        {"file:///bundle/index.html", "file://"},
        {"about:blank", "null"},
        {"not a url", "null"},
        {"", "null"},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(originOfUrl(url), origin) << url;
}

TEST_F(WebViewTest, PropertiesAreStoredAndTheScrollViewCarriesALongPress) {
    // Media playback requires a user action until set otherwise.
    EXPECT_TRUE(view->mediaPlaybackRequiresUserAction());
    view->setOpaque(false);
    view->setScalesPageToFit(true);
    view->setDataDetectorTypes(DATA_DETECTOR_PHONE_NUMBER);
    view->setAllowsInlineMediaPlayback(true);
    view->setMediaPlaybackRequiresUserAction(false);
    view->scrollView()->setScrollEnabled(false);
    view->scrollView()->setBounces(false);
    EXPECT_FALSE(view->isOpaque());
    EXPECT_TRUE(view->scalesPageToFit());
    EXPECT_EQ(view->dataDetectorTypes(), DATA_DETECTOR_PHONE_NUMBER);
    EXPECT_TRUE(view->allowsInlineMediaPlayback());
    EXPECT_FALSE(view->mediaPlaybackRequiresUserAction());
    EXPECT_FALSE(view->scrollView()->isScrollEnabled());
    EXPECT_FALSE(view->scrollView()->bounces());

    // The view's only subview is the scroll view, filling its bounds and carrying exactly one
    // recognizer, a long press.
    ASSERT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->subviews()[0], view->scrollView());
    EXPECT_EQ(view->scrollView()->frame(), view->bounds());
    ASSERT_EQ(view->scrollView()->gestureRecognizers().size(), 1u);
    EXPECT_NE(dynamic_cast<host::ui::LongPressGestureRecognizer*>(view->scrollView()->gestureRecognizers()[0].get()),
              nullptr);
}

TEST_F(WebViewTest, DrawsWhiteWhenOpaqueAndNothingBehindTheTextWhenNot) {
    // Keeps each fill's colour and the first run of each drawn text.
    class Recording : public host::ui::Canvas {
    public:
        void fillRect(const host::ui::Rect&, const host::ui::Color& color) override { fills.push_back(color); }
        void drawText(const host::ui::AttributedString& text, const host::ui::Rect&, host::ui::TextAlignment,
                      int, host::ui::LineBreakMode) override {
            texts.push_back(text.at(0).text);
        }
        std::vector<host::ui::Color> fills;
        std::vector<std::string> texts;
    };
    view->loadRequest("https://a.example/");
    run();
    Recording opaque;
    view->drawRect(opaque, view->bounds());
    ASSERT_EQ(opaque.fills.size(), 1u);
    // One fill whose red channel is 1: the white background of an opaque view.
    EXPECT_EQ(opaque.fills[0].red, 1);
    // With no title, the shown page's URL is drawn as text.
    EXPECT_EQ(opaque.texts, std::vector<std::string>{"https://a.example/"});

    view->setOpaque(false);
    Recording clear;
    view->drawRect(clear, view->bounds());
    // When not opaque, no background is filled.
    EXPECT_TRUE(clear.fills.empty());
}

TEST_F(WebViewTest, ADelegateMayDropTheViewWhileItIsTold) {
    class Dropper : public WebViewDelegate {
    public:
        // Resets the fixture's pointer from inside the delegate call, so the view must stay valid
        // until its own callback returns.
        void didFinishLoad(WebView&) override { owner->reset(); }
        std::shared_ptr<WebView>* owner = nullptr;
    };
    auto dropper = std::make_shared<Dropper>();
    dropper->owner = &view;
    view->setDelegate(dropper);
    view->loadRequest("https://a.example/");
    run();
    EXPECT_EQ(view, nullptr);
    // Once its last owner is gone, the view no longer appears among live views.
    EXPECT_TRUE(WebView::liveViewsForTesting().empty());
}

TEST_F(WebViewTest, LateEventsOfADestroyedViewAreDropped) {
    view->loadRequest("https://a.example/");
    std::weak_ptr<WebView> weak = view;
    // Destroying the view after the policy question drops its later start and finish, leaving one
    // journal line.
    view.reset();
    run(1000);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(journal().size(), 1u);
}

TEST_F(WebViewTest, LiveViewsAreListed) {
    auto second = std::make_shared<WebView>();
    // Live views are listed in creation order: the fixture's view, then the second.
    EXPECT_EQ(WebView::liveViewsForTesting(), (std::vector<std::shared_ptr<WebView>>{view, second}));
}

} // namespace
} // namespace host::web
