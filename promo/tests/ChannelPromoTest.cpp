/*
 * Exercises the promo overlay on a simulated screen of 667 x 375 points at scale 2 (1334 x 750
 * pixels), with images served by a local scripted cloud server. The fixture records platform log
 * lines and delegate reports. serve scripts answers, settleDownloads waits until requests are
 * answered and handled, element builds a 200 x 100 pixel element, and showOverlay puts a
 * full-screen controller into a key window. The tests cover param conversion, image tiers,
 * animations, taps through the touch driver, failing or oversized downloads, teardown with work
 * pending, and a rendered picture.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "ChannelPromo.h"
#include "cloud/CloudServer.h"
#include "host/base/Bundle.h"
#include "host/base/PlatformLog.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/ViewDump.h"
#include "host/ui/Window.h"
#include "promo/ChannelPromoOverlay.h"
#include "testsupport/UiEnvironment.h"

// Drawing text loads fontconfig and pango, which keep caches for the process's life.
extern "C" const char* __lsan_default_suppressions() {
    // Each line of the returned text is one leak-sanitizer suppression, matched against the
    // libraries in a leak's stack.
    return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\n";
}

namespace {

using host::ui::Rect;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Everything the controller's delegate heard, in order.
class RecordingDelegate : public ChannelPromoViewControllerDelegate {
public:
    void promoViewDidShown(const std::string& name) override { calls.push_back("shown " + name); }
    void promoViewClicked(const std::string& name) override { calls.push_back("clicked " + name); }
    void promoViewDidClose() override {
        calls.push_back("closed");
        // onClose lets a test act inside the close report, as the release test does by dropping
        // the controller.
        if (onClose) onClose();
    }
    void sentPromoLogEvent(const std::string& name, const std::string& action) override {
        calls.push_back("log " + name + " " + action);
    }
    std::vector<std::string> calls;
    std::function<void()> onClose;
};

// A PNG of `width` x `height` pixels in one colour.
std::string pngOf(int width, int height, host::ui::Color color) {
    // Rendering at scale 1 makes the PNG exactly width by height pixels.
    host::ui::View view(Rect(0, 0, width, height));
    view.setBackgroundColor(color);
    return host::render::renderView(view, 1.0).encodePng();
}

class ChannelPromoTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        setScreen(667, 375, 2); // 1334 x 750 pixels
        // The previous sink is kept so TearDown can restore it, and the collected lines let tests
        // look for log messages.
        m_oldSink = host::base::setPlatformLogSink([this](const std::string& line) { platformLines.push_back(line); });
        std::string error;
        ASSERT_TRUE(m_cloud.start(error)) << error;
    }
    void TearDown() override {
        m_cloud.stop();
        // Resets the download-timeout override so a shortened timeout from one test does not carry
        // into the next.
        ChannelPromoImage::setTimeoutSecondsForTesting(0);
        host::base::setPlatformLogSink(m_oldSink);
    }

    static void setScreen(double widthPoints, double heightPoints, float scale) {
        host::device::setMainScreen(host::device::Screen{widthPoints, heightPoints, scale});
    }

    // Serves `body` with `status` at `path`, for every request.
    void serve(const std::string& path, int status, const std::string& body, int64_t delayMillis = 0) {
        cloud::ScriptedAnswer answer;
        // ALWAYS answers every request, since several elements may download the same path.
        answer.times = cloud::ScriptedAnswer::ALWAYS;
        answer.status = status;
        answer.body = body;
        answer.delayMillis = delayMillis;
        answer.headers = {{"Content-Type", "image/png"}};
        m_cloud.script(path, {answer});
    }
    std::string url(const std::string& path) const { return m_cloud.baseUrl() + path; }

    // Runs the main run loop until `condition` holds (downloads answer from another thread). The
    // bound is only a safety net: on a busy machine a 16 MiB answer alone takes seconds.
    bool runUntil(const std::function<bool()>& condition) { return env.runUntil(condition, 60'000); }
    // Waits until `path` has been answered `count` times and every download's outcome has been
    // handled on the main queue.
    void settleDownloads(const std::string& path, size_t count = 1) {
        ASSERT_TRUE(runUntil([&] {
            auto requests = m_cloud.requests(path);
            // A status of 0 marks a request the server has not answered yet.
            return requests.size() >= count &&
                   std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r.status != 0; }) &&
                   ChannelPromoImage::downloadsInFlightForTesting() == 0;
        }));
    }

    // An element of 200 x 100 pixels on the 1334 x 750 screen, at the right and bottom.
    PromoViewParams element(const std::string& name, const std::string& imagePath) const {
        // On the 1334-pixel-wide screen, a 1334 x 750 design has a design height of 750. The
        // fractions therefore give 200 x 100 pixels (100 x 50 points) at rest and 220 x 110
        // pressed. With no alignment the element sits at 0,0.
        PromoViewParams p;
        p.name = name;
        p.referenceWidth = 1334;
        p.referenceHeight = 750;
        p.widthFraction = 200.0f / 1334.0f;
        p.heightFraction = 100.0f / 750.0f;
        p.pressedWidthFraction = 220.0f / 1334.0f;
        p.pressedHeightFraction = 110.0f / 750.0f;
        p.imageUrlMedium = url(imagePath);
        // The action URL ends in the name, which the tap tests expect in their log reports.
        p.actionUrl = "https://example.com/" + name;
        return p;
    }

    // The overlay on a key window of the whole screen.
    std::shared_ptr<ChannelPromoViewController> showOverlay() {
        PromoViewParams area;
        // The area params set no fractions, so the overlay gets the full 667 x 375 points, and its
        // own image URL is never fetched.
        area.imageUrlMedium = "unused";
        auto controller = std::make_shared<ChannelPromoViewController>(area);
        controller->setDelegate(&delegate);
        window = std::make_shared<host::ui::Window>(Rect(0, 0, 667, 375));
        root = std::make_shared<host::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Asking for the view builds it through loadView, and adding it under the root puts the
        // overlay in the visible window.
        root->view()->addSubview(controller->view());
        return controller;
    }
    ChannelPromoUIView& promoView(ChannelPromoViewController& controller) {
        // A reference dynamic_cast throws std::bad_cast if the view is not a ChannelPromoUIView.
        return dynamic_cast<ChannelPromoUIView&>(*controller.view());
    }

    cloud::CloudServer m_cloud;
    RecordingDelegate delegate;
    std::vector<std::string> platformLines;
    std::shared_ptr<host::ui::Window> window;
    std::shared_ptr<host::ui::ViewController> root;
    host::base::PlatformLogSink m_oldSink;
};

TEST_F(ChannelPromoTest, TheScreenPicksTheImageTier) {
    struct Case {
        double width, height;
        float scale;
        const char* expected; // null: none
    };
    // In pixels: 2048 x 1536 is above 1900 (high), 1334 x 750 is medium, 480 x 320 is below 900
    // both ways (low), and 950 x 320 is medium because its width is not below 900.
    const Case cases[] = {
        {1024, 768, 2, "high"}, {667, 375, 2, "medium"}, {480, 320, 1, "low"}, {950, 320, 1, "medium"},
    };
    PromoViewParams p;
    p.imageUrlLow = "low";
    p.imageUrlMedium = "medium";
    p.imageUrlHigh = "high";
    for (const Case& c : cases) {
        setScreen(c.width, c.height, c.scale);
        EXPECT_EQ(ChannelPromoViewController::convertPromoViewParams(&p)->imageUrl, c.expected) << c.width;
    }
    p.imageUrlHigh.clear(); // no fall-back to another tier
    setScreen(1024, 768, 2);
    // The screen still selects high, whose URL is now empty, so no image URL results.
    EXPECT_EQ(ChannelPromoViewController::convertPromoViewParams(&p)->imageUrl, std::nullopt);
    EXPECT_EQ(ChannelPromoViewController::convertPromoViewParams(nullptr), nullptr);
}

TEST_F(ChannelPromoTest, SizesAndPlacesFollowTheScreenWidth) {
    PromoViewParams p;
    p.widthFraction = 0.5f;
    p.x = 10;
    p.y = 20;
    auto half = ChannelPromoViewController::convertPromoViewParams(&p);
    // Half of 1334 pixels is 667, which is 333.5 points at scale 2.
    EXPECT_DOUBLE_EQ(half->rect->size.width, 333.5);
    EXPECT_DOUBLE_EQ(half->rect->size.height, 375); // no height fraction: the screen's height
    EXPECT_DOUBLE_EQ(half->rect->origin.x, 5);      // no alignment: the given position
    EXPECT_DOUBLE_EQ(half->rect->origin.y, 10);
    // A fraction of exactly 1 is outside the open range, so the width falls back to the full
    // screen of 667 points.
    p.widthFraction = 1.0f;
    EXPECT_DOUBLE_EQ(ChannelPromoViewController::convertPromoViewParams(&p)->rect->size.width, 667);

    PromoViewParams corner = element("a", "/a.png");
    corner.horizontalAlignment = "right";
    corner.verticalAlignment = "bottom";
    auto placed = ChannelPromoViewController::convertPromoViewParams(&corner);
    // Multiplying by 2 returns to pixels. Right gives 0.98 x 1334 - 200 = 1107.32 and bottom gives
    // 0.98 x 750 - 100 = 635. The pressed left edge is 1307.32 - 220, so the pressed element keeps
    // its right edge.
    EXPECT_NEAR(placed->rect->origin.x * 2, 1107.32, 1e-3);
    EXPECT_NEAR(placed->rect->origin.y * 2, 635, 1e-3);
    EXPECT_NEAR(placed->rectPressed->origin.x * 2, 1307.32 - 220, 1e-3);
    EXPECT_NEAR(placed->rectPressed->size.height * 2, 110, 1e-3);

    corner.horizontalAlignment = "left";
    corner.verticalAlignment = "top"; // 2 % of the width, from the top
    placed = ChannelPromoViewController::convertPromoViewParams(&corner);
    // Left gives 0.02 x 1334 = 26.68, and top gives the same value because its margin also comes
    // from the width.
    EXPECT_NEAR(placed->rect->origin.x * 2, 26.68, 1e-3);
    EXPECT_NEAR(placed->rect->origin.y * 2, 26.68, 1e-3);
    // An unknown horizontal value and an empty vertical one both centre, since one non-empty
    // alignment is enough to apply both.
    corner.horizontalAlignment = "middle";
    corner.verticalAlignment = "";
    placed = ChannelPromoViewController::convertPromoViewParams(&corner);
    EXPECT_NEAR(placed->rect->origin.x * 2, (1334 - 200) / 2.0, 1e-3);
    EXPECT_NEAR(placed->rect->origin.y * 2, (750 - 100) / 2.0, 1e-3);
}

TEST_F(ChannelPromoTest, ADesignWithoutWidthOrNonFiniteValuesCountAsZero) {
    PromoViewParams p = element("a", "/a.png");
    // A reference width of 0 or below gives a design height of 0, so the height is 0 despite the
    // height fraction.
    p.referenceWidth = 0;
    auto converted = ChannelPromoViewController::convertPromoViewParams(&p);
    EXPECT_EQ(converted->rect->size.height, 0);
    p.referenceWidth = -5;
    EXPECT_EQ(ChannelPromoViewController::convertPromoViewParams(&p)->rect->size.height, 0);
    p = element("a", "/a.png");
    // A NaN width fraction counts as 0, which is outside the open range, so the width is the full
    // 667 points. An infinite pressed height fraction gives 0, and an infinite duration gives 0,
    // so no timer starts.
    p.widthFraction = std::numeric_limits<float>::quiet_NaN();
    p.pressedHeightFraction = std::numeric_limits<float>::infinity();
    p.durationInSeconds = std::numeric_limits<float>::infinity();
    converted = ChannelPromoViewController::convertPromoViewParams(&p);
    EXPECT_EQ(converted->rect->size.width, 667);
    EXPECT_EQ(converted->rectPressed->size.height, 0);
    EXPECT_EQ(converted->durationInSeconds, 0);
}

TEST_F(ChannelPromoTest, ALoadedImageShowsItsElementAndATimedOneGoesAway) {
    env.manualClock();
    serve("/a.png", 200, pngOf(4, 4, {1, 0, 0, 1}));
    auto controller = showOverlay();
    PromoViewParams p = element("a", "/a.png");
    p.durationInSeconds = 3;
    p.animationType = "fade";
    controller->addPromoElement(p);
    PromoViewParams still = element("b", "/a.png");
    still.durationInSeconds = 1;
    still.animationType = "spin"; // no animation: its timer never removes it
    controller->addPromoElement(still);
    // Both elements fetch /a.png, so two answered requests are awaited.
    settleDownloads("/a.png", 2);
    auto& view = promoView(*controller);
    // The order is free because the two downloads may finish in either order.
    EXPECT_THAT(delegate.calls, ::testing::UnorderedElementsAre("shown a", "shown b"));
    auto button = view.elementDictionary().at("a");
    ASSERT_TRUE(button->backgroundImageForState(host::ui::CONTROL_STATE_NORMAL));
    // Both elements have a positive duration, so both timers are running.
    EXPECT_EQ(view.elementTimerDictionary().size(), 2u);
    // The fade in starts at alpha 0 and reaches 1 after one second.
    EXPECT_DOUBLE_EQ(button->presentationAlpha(), 0);
    host::base::MainRunLoop::shared().runFor(1000);
    EXPECT_DOUBLE_EQ(button->presentationAlpha(), 1);
    host::base::MainRunLoop::shared().runFor(2000); // a's timer: the fade out starts
    EXPECT_TRUE(button->superview());
    // The fade out lasts one second, and only its completion removes the button.
    host::base::MainRunLoop::shared().runFor(1100);
    EXPECT_FALSE(button->superview());
    // b's timer fired after one second, but its unknown animation type runs no dismissal
    // completion, so b stays.
    EXPECT_TRUE(view.elementDictionary().at("b")->superview());
    // onTimeout drops each fired timer from the map.
    EXPECT_THAT(view.elementTimerDictionary(), IsEmpty());
    EXPECT_THAT(platformLines, ::testing::Contains("ChannelPromoUIView - on time out"));
}

TEST_F(ChannelPromoTest, SlidesStartOffTheirSideAndSettleInPlace) {
    env.manualClock();
    serve("/a.png", 200, pngOf(4, 4, {0, 1, 0, 1}));
    // Each start is the slide's first frame in points: a full screen length (667 or 375) beyond
    // the named side. "up" is unknown and does not move. A 0 coordinate is replaced below by the
    // element's own origin.
    const std::pair<const char*, Rect> cases[] = {
        {"top", Rect(0, -375, 100, 50)},   {"left", Rect(-667, 0, 100, 50)}, {"bottom", Rect(0, 375, 100, 50)},
        {"right", Rect(667, 0, 100, 50)},  {"up", Rect(0, 0, 100, 50)},
    };
    auto controller = showOverlay();
    for (const auto& [direction, start] : cases) {
        PromoViewParams p = element(direction, "/a.png");
        p.horizontalAlignment = "left";
        p.verticalAlignment = "top";
        p.animationType = "slide";
        p.animationFromDirection = direction;
        controller->addPromoElement(p);
    }
    settleDownloads("/a.png", 5);
    auto& view = promoView(*controller);
    for (const auto& [direction, start] : cases) {
        const auto& button = view.elementDictionary().at(direction);
        const Rect frame = *view.elementParamsDictionary().at(direction)->rect;
        Rect expected = start;
        if (expected.origin.x == 0) expected.origin.x = frame.origin.x;
        if (expected.origin.y == 0) expected.origin.y = frame.origin.y;
        // No time has passed yet, so the presentation frame is still the start frame.
        EXPECT_NEAR(button->presentationFrame().origin.x, expected.origin.x, 1e-6) << direction;
        EXPECT_NEAR(button->presentationFrame().origin.y, expected.origin.y, 1e-6) << direction;
    }
    // 500 ms is the slide duration, after which every element is back at its rect.
    host::base::MainRunLoop::shared().runFor(500);
    for (const auto& [direction, start] : cases) {
        const auto& button = view.elementDictionary().at(direction);
        EXPECT_EQ(button->presentationFrame(), *view.elementParamsDictionary().at(direction)->rect) << direction;
    }
}

TEST_F(ChannelPromoTest, TapsReportInOrderAndOpenOnlyWebAndOwnSchemes) {
    // A temporary bundle declaring the scheme "tessel" becomes the main bundle that mayOpen reads.
    auto bundleDir = env.temp().file("bundle");
    std::filesystem::create_directories(bundleDir);
    std::ofstream(bundleDir + "/Info.json")
        << R"({"CFBundleIdentifier":"t","CFBundleURLTypes":[{"CFBundleURLSchemes":["tessel"]}]})";
    auto oldBundle = host::base::Bundle::mainBundle();
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(bundleDir));
    serve("/a.png", 200, pngOf(4, 4, {0, 0, 1, 1}));
    // "other" is installed too, so its refusal comes from mayOpen rather than from what is
    // installed.
    host::ui::Application::sharedApplication().setInstalledSchemes({"http", "https", "tessel", "other"});

    struct Case {
        const char* actionUrl;
        bool opens;
    };
    // Upper-case HTTP is lowered and allowed. "other" and "javascript" are not the bundle's
    // schemes, and the empty URL has no colon.
    const Case cases[] = {{"https://example.com/x", true}, {"HTTP://example.com/y", true},
                          {"tessel://channel/3", true},    {"other://steal", false},
                          {"javascript:alert(1)", false},  {"", false}};
    for (const Case& c : cases) {
        delegate.calls.clear();
        host::ui::Application::sharedApplication().clearOpenedURLs();
        auto controller = showOverlay();
        PromoViewParams p = element("a", "/a.png");
        p.horizontalAlignment = "left";
        p.verticalAlignment = "top";
        p.actionUrlOverride = c.actionUrl;
        // The override must win over this action URL.
        p.actionUrl = "https://ignored.example";
        // In the empty case the action URL is cleared too, since an empty override would leave the
        // ignored URL in place.
        if (!*c.actionUrl) p.actionUrl.clear();
        controller->addPromoElement(p);
        const auto frame = *promoView(*controller).elementParamsDictionary().at("a")->rect;
        // The tap lands 5 points inside the element. The button exists before its image arrives,
        // so the tap can hit it either way.
        ASSERT_TRUE(host::ui::TouchDriver::tap({frame.origin.x + 5, frame.origin.y + 5}));
        std::erase(delegate.calls, "shown a"); // when the image arrived during the tap
        // controlClicked reports log, click and close in this order whether or not the URL opened.
        EXPECT_THAT(delegate.calls, ElementsAre(std::string("log a ") + c.actionUrl, "clicked a", "closed"))
            << c.actionUrl;
        EXPECT_EQ(host::ui::Application::sharedApplication().openedURLs(),
                  c.opens ? std::vector<std::string>{c.actionUrl} : std::vector<std::string>{})
            << c.actionUrl;
        // The close report removed the overlay from its superview.
        EXPECT_FALSE(controller->view()->superview());
    }
    host::base::Bundle::setMainBundle(oldBundle);

    // A tap beside the elements only closes the overlay.
    delegate.calls.clear();
    auto controller = showOverlay();
    controller->addPromoElement(element("a", "/a.png"));
    // The point 600,300 lies outside the element, which sits at 0,0 with a size of 100 x 50
    // points. hitTest therefore gives the background control, whose click has no element and only
    // closes.
    ASSERT_TRUE(host::ui::TouchDriver::tap({600, 300}));
    std::erase(delegate.calls, "shown a");
    EXPECT_THAT(delegate.calls, ElementsAre("closed"));
    EXPECT_THAT(host::ui::Application::sharedApplication().openedURLs(), IsEmpty());
}

TEST_F(ChannelPromoTest, TheDelegateMayReleaseTheOverlayInsideTheClick) {
    auto controller = showOverlay();
    controller->addPromoElement(element("a", "/a.png"));
    const auto frame = *promoView(*controller).elementParamsDictionary().at("a")->rect;
    // Drops the test's pointer to the controller inside the close report. Close is the last
    // report, so nothing reaches the controller after that.
    delegate.onClose = [&controller] { controller.reset(); };
    ASSERT_TRUE(host::ui::TouchDriver::tap({frame.origin.x + 5, frame.origin.y + 5}));
    EXPECT_FALSE(controller);
    EXPECT_THAT(delegate.calls, ElementsAre("log a https://example.com/a", "clicked a", "closed"));
}

TEST_F(ChannelPromoTest, PressingResizesTheElementAndHitsBesideItReachTheBackground) {
    auto controller = showOverlay();
    PromoViewParams p = element("a", "/a.png");
    p.horizontalAlignment = "left";
    p.verticalAlignment = "top";
    controller->addPromoElement(p);
    auto& view = promoView(*controller);
    const auto& params = *view.elementParamsDictionary().at("a");
    const auto& button = view.elementDictionary().at("a");
    // Inside the element the button itself is hit, while beside it the content-view hit becomes
    // the background control.
    EXPECT_EQ(view.hitTest({params.rect->origin.x + 1, params.rect->origin.y + 1}), button);
    EXPECT_EQ(view.hitTest({600, 300}), view.backgroundView());
    // Touch down swaps in the pressed rect, and touch up restores the resting rect.
    const auto touch = host::ui::TouchDriver::down({params.rect->origin.x + 1, params.rect->origin.y + 1});
    EXPECT_EQ(button->frame(), *params.rectPressed);
    host::ui::TouchDriver::up(touch);
    EXPECT_EQ(button->frame(), *params.rect);
    EXPECT_THAT(platformLines, ::testing::IsSupersetOf({"ChannelPromoUIView - control touch down ",
                                                        "ChannelPromoUIView - control touch up "}));
}

TEST_F(ChannelPromoTest, ASecondElementOfTheSameNameReplacesTheFirst) {
    auto controller = showOverlay();
    controller->addPromoElement(element("a", "/a.png"));
    auto& view = promoView(*controller);
    auto first = view.elementDictionary().at("a");
    auto firstImage = view.elementImageDictionary().at("a");
    // A second element named a replaces the first: a new button, a new image and new params, with
    // a single subview left in the content view.
    controller->addPromoElement(element("a", "/b.png"));
    EXPECT_EQ(view.elementDictionary().size(), 1u);
    EXPECT_NE(view.elementDictionary().at("a"), first);
    EXPECT_NE(view.elementImageDictionary().at("a"), firstImage);
    EXPECT_EQ(view.elementParamsDictionary().at("a")->imageUrl, url("/b.png"));
    EXPECT_FALSE(first->superview());
    EXPECT_EQ(view.promoContentView()->subviews().size(), 1u);
}

TEST_F(ChannelPromoTest, DownloadsThatFailReportNothing) {
    // A 0.3 s download timeout makes the answer delayed by 1.5 s count as failed.
    ChannelPromoImage::setTimeoutSecondsForTesting(0.3);
    serve("/missing.png", 404, "not found");
    serve("/empty.png", 200, "");
    serve("/garbage.png", 200, "not a picture");
    serve("/late.png", 200, pngOf(4, 4, {1, 1, 0, 1}), 1500);
    auto controller = showOverlay();
    for (const char* path : {"/missing.png", "/empty.png", "/garbage.png", "/late.png"}) {
        controller->addPromoElement(element(path, path));
    }
    // Each path is awaited so every failure has been handled before the test checks that no
    // element was shown.
    for (const char* path : {"/missing.png", "/empty.png", "/garbage.png", "/late.png"}) settleDownloads(path);
    EXPECT_THAT(delegate.calls, IsEmpty());
    for (const auto& [name, button] : promoView(*controller).elementDictionary()) {
        EXPECT_FALSE(button->backgroundImageForState(host::ui::CONTROL_STATE_NORMAL)) << name;
    }
}

TEST_F(ChannelPromoTest, ABodyBeyondTheCapIsDropped) {
    // The decoder ignores bytes after the picture, so only the cap tells these two apart.
    const std::string png = pngOf(4, 4, {1, 0, 1, 1});
    serve("/padded.png", 200, png + std::string(1000, '\0'));
    // This total body is one byte over MAX_BODY_BYTES, while the padded body stays well under it.
    serve("/huge.png", 200, png + std::string(ChannelPromoImage::MAX_BODY_BYTES + 1 - png.size(), '\0'));
    auto controller = showOverlay();
    controller->addPromoElement(element("padded", "/padded.png"));
    controller->addPromoElement(element("huge", "/huge.png"));
    settleDownloads("/padded.png");
    settleDownloads("/huge.png");
    EXPECT_THAT(delegate.calls, ElementsAre("shown padded"));
}

TEST_F(ChannelPromoTest, AnAnswerOrTimerAfterTheOverlayIsGoneIsSafe) {
    env.manualClock();
    // The slow answer arrives 200 ms after its request, by which time the overlay is gone.
    serve("/slow.png", 200, pngOf(4, 4, {1, 1, 1, 1}), 200);
    serve("/a.png", 200, pngOf(4, 4, {1, 1, 1, 1}));
    {
        auto controller = showOverlay();
        PromoViewParams timed = element("a", "/a.png");
        timed.durationInSeconds = 1;
        controller->addPromoElement(timed);
        settleDownloads("/a.png");
        controller->addPromoElement(element("slow", "/slow.png"));
        // The view leaves the window, and the controller is destroyed at the end of the block
        // while the slow download and a's one-second timer are pending.
        controller->view()->removeFromSuperview();
    }
    window.reset();
    root.reset();
    settleDownloads("/slow.png");
    // Two seconds pass a's timer after the slow answer has been handled, and neither adds a report
    // after "shown a".
    host::base::MainRunLoop::shared().runFor(2000);
    EXPECT_THAT(delegate.calls, ElementsAre("shown a"));
    // Both dealloc lines show that the view and the controller were destroyed.
    EXPECT_THAT(platformLines, ::testing::IsSupersetOf({"ChannelPromoUIView - dealloc",
                                                        "ChannelPromoViewController - dealloc"}));
}

TEST_F(ChannelPromoTest, TwoElementsDrawAsTheGoldenDumpAndPicture) {
    host::render::install();
    serve("/red.png", 200, pngOf(8, 8, {1, 0, 0, 1}));
    serve("/blue.png", 200, pngOf(8, 8, {0, 0, 1, 1}));
    auto controller = showOverlay();
    PromoViewParams red = element("red", "/red.png");
    red.horizontalAlignment = "left";
    red.verticalAlignment = "top";
    PromoViewParams blue = element("blue", "/blue.png");
    blue.horizontalAlignment = "right";
    blue.verticalAlignment = "bottom";
    controller->addPromoElement(red);
    controller->addPromoElement(blue);
    settleDownloads("/red.png");
    settleDownloads("/blue.png");
    // Red at 26.68 pixels sits 13.34 points from the top left. Blue at 1107.32 and 635 pixels sits
    // at 553.66 and 317.5 points. Both are 100 x 50 points.
    EXPECT_EQ(host::ui::dumpViewTree(*controller->view()),
              "ChannelPromoUIView frame=(0,0,667,375)\n"
              "  Control frame=(0,0,667,375)\n"
              "    View frame=(0,0,667,375)\n"
              "      Button frame=(13.34,13.34,100,50)\n"
              "      Button frame=(553.66,317.5,100,50)\n");
    // At scale 2, pixel 60,60 lies in red (26.68 to 226.68), 1200,700 lies in blue (1107.32 to
    // 1307.32 across, 635 to 735 down), and 600,300 lies in neither.
    const auto frame = host::render::renderView(*controller->view(), 2.0);
    std::string error;
    ASSERT_TRUE(frame.writePng(env.temp().file("promo.png"), error)) << error;
    EXPECT_EQ(frame.colorAt(60, 60), (host::ui::Color{1, 0, 0, 1}));
    EXPECT_EQ(frame.colorAt(1200, 700), (host::ui::Color{0, 0, 1, 1}));
    EXPECT_EQ(frame.colorAt(600, 300).alpha, 0); // the overlay itself is clear
    host::render::uninstallForTesting();
}

// A product makes the overlay through its public header and places it as the platform's view
// controller.
TEST_F(ChannelPromoTest, AProductMakesTheOverlayThroughItsPublicInterface) {
    serve("/a.png", 200, pngOf(4, 4, {1, 0, 0, 1}));
    PromoViewParams area;
    // Default params are all empty, so the overlay fills the screen, and create hands back the
    // controller as the interface.
    std::shared_ptr<ChannelPromoOverlay> overlay = ChannelPromoOverlay::create(area);
    overlay->setDelegate(&delegate);
    EXPECT_EQ(overlay->delegate(), &delegate);
    // The interface object must also be a ViewController so a product can place its view.
    auto controller = std::dynamic_pointer_cast<host::ui::ViewController>(overlay);
    ASSERT_TRUE(controller);
    window = std::make_shared<host::ui::Window>(Rect(0, 0, 667, 375));
    root = std::make_shared<host::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->view()->addSubview(controller->view());
    overlay->addPromoElement(element("a", "/a.png"));
    settleDownloads("/a.png");
    EXPECT_THAT(delegate.calls, ElementsAre("shown a"));
}

} // namespace
