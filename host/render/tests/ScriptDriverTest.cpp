/*
 * Runs line-based scripts through ScriptDriver (tap, drag, wait, waitfor, expect, snap, dump,
 * rotate, background, foreground, openurl) against the UI test environment, and checks both their
 * effects and their "line N: ..." errors. The fixture shows a key window with a "hello" button
 * that opens an alert, and collects the driver's output; tests add summary, progress and
 * interruption callbacks as needed. Timing is checked against the manual clock, so waits and
 * timeouts can be asserted to the millisecond. quotedForMessage, which quotes outside text in
 * errors, is tested on its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/base/Clock.h"
#include "host/base/Files.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/render/ScriptDriver.h"
#include "host/ui/AlertView.h"
#include "host/ui/Application.h"
#include "host/ui/Control.h"
#include "host/ui/Diagnostics.h"
#include "host/ui/Label.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/ViewController.h"
#include "host/ui/Window.h"
#include "testsupport/TempDir.h"
#include "testsupport/UiEnvironment.h"

namespace host::render {
namespace {

using namespace host::ui;

// A key window with a "hello" button whose tap shows an alert, drawn by the renderer over the UI
// environment on a manual clock.
class ScriptDriverTest : public testsupport::UiTest {
protected:
    // The clock starts at 1000 ms, which later uptime checks count from; for example, the waitfor
    // test ends at exactly 5500.
    ScriptDriverTest() { env.manualClock(1000); }
    void SetUp() override {
        install();
        env.showWindow(std::make_shared<ViewController>());
        auto button = std::make_shared<Button>(Rect(100, 100, 120, 44));
        button->setTitle("Hello", CONTROL_STATE_NORMAL);
        button->setAccessibilityIdentifier("hello");
        // Tapping the button shows an alert, which the snap and dump in the first test then
        // capture.
        button->addTarget(
            [](Control&) {
                auto alert = std::make_shared<AlertView>("Greeting", "Hello there", "OK", std::vector<std::string>{});
                alert->show();
            },
            CONTROL_EVENT_TOUCH_UP_INSIDE);
        window->rootViewController()->view()->addSubview(button);
        // Lets the window and button appear and lay out before any script runs.
        host::base::MainRunLoop::shared().runFor(0);
    }

    testsupport::TempDir dir;
    std::shared_ptr<Window>& window = env.window();
    std::string output;
    // Declared after dir, so the directory exists by the time the driver is given its path; snaps
    // are written there.
    ScriptDriver driver{dir.path(), [this](const std::string& text) { output += text; }};
};

TEST_F(ScriptDriverTest, TapsAButtonWaitsForTheAlertSnapsAndDumps) {
    std::string error;
    driver.setSummaryProvider([] { return "state=1 page=2"; });
    window->setBackgroundColor(Color{0.2, 0.4, 0.8, 1});
    // The comment line and the blank line are skipped, but they still count in line numbering.
    ASSERT_TRUE(driver.run("// greet\n"
                           "tap #hello\n"
                           "\n"
                           "wait 0.5\n"
                           "snap alert.png\n"
                           "dump\n",
                           error))
        << error;
    EXPECT_NE(output.find("snap alert.png"), std::string::npos);
    EXPECT_NE(output.find("AlertView"), std::string::npos) << output;
    EXPECT_NE(output.find("Greeting"), std::string::npos);
    std::string bytes;
    ASSERT_TRUE(host::base::readWholeFile(dir.path() + "/alert.png", bytes));
    Bitmap read;
    ASSERT_TRUE(decodePng(bytes, read, error)) << error;
    // 750 pixels is the 375-point window at scale 2.
    EXPECT_EQ(read.width, 750);
    // The wait ran on the manual clock.
    EXPECT_GE(host::base::uptimeMillis(), 1500);
    // Beside the picture: the summary line, then the dump.
    std::string text;
    ASSERT_TRUE(host::base::readWholeFile(dir.path() + "/alert.txt", text));
    // rfind at position 0 checks that the text starts with the summary line followed by the dump.
    EXPECT_EQ(text.rfind("state=1 page=2\nWindow", 0), 0u) << text;
    EXPECT_NE(text.find("Greeting"), std::string::npos);
}

TEST_F(ScriptDriverTest, ReportsABadLineWithItsNumberAndRunsNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tap #hello\nwait soon\n", "line 2: wait takes seconds"},
        {"tap 1\n", "line 1: tap takes x,y or #identifier"},
        {"drag 1,2 3,4\n", "line 1: drag takes x,y x,y seconds"},
        {"rotate sideways\n", "line 1: rotate takes portrait or landscape"},
        {"snap ../escape.png\n", "line 1: snap takes a file name ending in .png"},
        {"snap shot.jpg\n", "line 1: snap takes a file name ending in .png"},
        {"snap .png\n", "line 1: snap takes a file name ending in .png"},
        {"waitfor\n", "line 1: waitfor takes TEXT"},
        {"expect   \n", "line 1: expect takes TEXT"},
        {"waitfor ready 5000\n", "line 1: waitfor takes TEXT and seconds"},
        {"dance\n", "line 1: unknown command \"dance\""},
        // Outside text is quoted by its first 200 bytes, its control characters escaped.
        {"d\x1b[31mance\n", "line 1: unknown command \"d\\x1b[31mance\""},
        {"tap #" + std::string(300, 'x') + "\n", "line 1: nothing to tap for #" + std::string(199, 'x') + "..."},
    };
    for (const auto& [script, expected] : cases) {
        std::string error;
        EXPECT_FALSE(driver.run(script, error)) << script;
        EXPECT_EQ(error, expected);
    }
    EXPECT_EQ(Application::sharedApplication().windows().size(), 1u);
    std::string error;
    // This line parses, so it fails only when run, because no view has the identifier.
    EXPECT_FALSE(driver.run("tap #nobody\n", error));
    EXPECT_EQ(error, "line 1: nothing to tap for #nobody");
}

TEST(QuotedForMessageTest, CutsAtTwoHundredBytesAndEscapesControlCharacters) {
    // The multibyte character starts at byte 199 and ends past the 200-byte cut.
    const std::string accented = std::string(199, 'a') + "\xc3\xa9"; // "é" across the cut
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"plain", "plain"},
        {std::string(200, 'a'), std::string(200, 'a')},
        {std::string(201, 'a'), std::string(200, 'a') + "..."},
        {accented, std::string(199, 'a') + "..."},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {std::string("\x1b[2J\x7f\0", 6), "\\x1b[2J\\x7f\\x00"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {std::string(199, 'a') + "\n\n", std::string(199, 'a') + "\\n..."},
    };
    for (const auto& c : cases) EXPECT_EQ(quotedForMessage(c.text), c.quoted);
}

// A view that counts the touches it sees.
class TouchCountingView : public View {
public:
    using View::View;
    void touchesBegan(const Touches&) override { ++began; }
    void touchesEnded(const Touches&) override { ++ended; }
    void touchesCancelled(const Touches&) override { ++cancelled; }
    int began = 0, ended = 0, cancelled = 0;
};

TEST_F(ScriptDriverTest, APointOutsideTheWindowFailsTheLineAndTouchesNothing) {
    // Covers the whole window, so any touch the driver delivers lands here.
    auto pad = std::make_shared<TouchCountingView>(window->bounds());
    window->rootViewController()->view()->addSubview(pad);
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"tap 1e300,1e300\n", "line 1: 1e300,1e300 is outside the window (375 x 667)"},
        {"tap -0.5,10\n", "line 1: -0.5,10 is outside the window (375 x 667)"},
        {"// the right edge is past the last point\ntap 375,10\n", "line 2: 375,10 is outside the window (375 x 667)"},
        {"drag 10,10 10,700 0.2\n", "line 1: 10,700 is outside the window (375 x 667)"},
        {"drag 400,10 10,10 0.2\n", "line 1: 400,10 is outside the window (375 x 667)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(driver.run(c.script, error)) << c.script;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(pad->began, 0);
    // The window's last points are still in it.
    std::string error;
    // Points just inside the far edges pass; the tap and the drag each deliver one touch that
    // begins and ends.
    ASSERT_TRUE(driver.run("tap 374.5,666.5\ndrag 0,0 374,666 0.2\n", error)) << error;
    EXPECT_EQ(pad->began, 2);
    EXPECT_EQ(pad->ended, 2);
}

TEST_F(ScriptDriverTest, AnInterruptionStopsTheLineUnderWay) {
    auto pad = std::make_shared<TouchCountingView>(window->bounds());
    window->rootViewController()->view()->addSubview(pad);
    bool stop = false;
    // The driver calls this predicate while a line runs, and stops the line once it returns true.
    driver.setInterruption([&stop] { return stop; });
    const struct {
        const char* script;
        int64_t stopMillis; // when the stop comes, after the run's start
        const char* error;
    } cases[] = {
        {"wait 10\nsnap never.png\n", 2000, "line 1: interrupted"},
        {"wait 1\n// on\nwaitfor never 30\nsnap never.png\n", 2500, "line 3: interrupted"},
        {"drag 10,10 10,600 5\nsnap never.png\n", 1000, "line 1: interrupted"},
        {"snap never.png\n", 0, "line 1: interrupted"},
    };
    for (const auto& c : cases) {
        // A stop time of zero means stop is already set, so the first line fails before doing
        // anything.
        stop = c.stopMillis == 0;
        if (!stop) host::base::MainRunLoop::shared().postAfter(c.stopMillis, [&stop] { stop = true; });
        const int64_t start = host::base::uptimeMillis();
        std::string error;
        EXPECT_FALSE(driver.run(c.script, error)) << c.script;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(host::base::uptimeMillis() - start, c.stopMillis) << c.script;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/never.png"));
    // The drag's finger was cancelled, not lifted.
    EXPECT_EQ(pad->began, 1);
    EXPECT_EQ(pad->ended, 0);
    EXPECT_EQ(pad->cancelled, 1);
}

// A finger's lift that starts work in two steps on the main queue, as a paging snap or a page
// change does.
class LiftChainView : public View {
public:
    using View::View;
    // The lift posts a task that posts another; settled becomes 1 only after both have run.
    void touchesEnded(const Touches&) override {
        host::base::MainRunLoop::shared().post(
            [this] { host::base::MainRunLoop::shared().post([this] { ++settled; }); });
    }
    int settled = 0;
};

TEST_F(ScriptDriverTest, WhatALiftStartsSettlesWithinItsLine) {
    auto pad = std::make_shared<LiftChainView>(window->bounds());
    window->rootViewController()->view()->addSubview(pad);
    driver.setSummaryProvider([&pad] { return "settled=" + std::to_string(pad->settled); });
    // The expect on the following line already sees settled=1, so the driver drains the queue
    // after a tap or drag, including tasks that queued tasks post.
    for (const char* script :
         {"tap 50,50\nexpect settled=1\n", "drag 50,50 50,300 0.2\nexpect settled=1\n"}) {
        pad->settled = 0;
        std::string error;
        EXPECT_TRUE(driver.run(script, error)) << script << error;
    }
}

TEST_F(ScriptDriverTest, RotatesAndMovesBetweenForegroundAndBackground) {
    std::string error;
    ASSERT_TRUE(driver.run("rotate landscape\nwait 0.5\nbackground\nforeground\nopenurl tessel://x\n", error)) << error;
    EXPECT_EQ(Application::sharedApplication().deviceOrientation(), host::device::LANDSCAPE_RIGHT);
}

// Sets `label`'s text once `millis` have passed.
void setTextAfter(const std::shared_ptr<Label>& label, int64_t millis, std::string text) {
    host::base::MainRunLoop::shared().postAfter(millis, [label, text] { label->setText(text); });
}

TEST_F(ScriptDriverTest, WaitforRunsTheLoopUntilTheSummaryOrTheDumpHoldsTheText) {
    auto label = std::make_shared<Label>(Rect(10, 10, 200, 20));
    window->rootViewController()->view()->addSubview(label);
    std::string state = "loading=on";
    driver.setSummaryProvider([&state] { return "state=1 " + state; });
    // Posted at uptime 1000, so the summary changes at 3000 and the label text at 5500.
    host::base::MainRunLoop::shared().postAfter(2000, [&state] { state = "loading=off"; });
    setTextAfter(label, 4500, "Featured  now");

    std::string error;
    // The first waitfor, with its 10 s default, returns at 3000; expect passes at once; the second
    // waitfor, allowed 3 s (until 6000), finds the label's text, with its double space kept, in
    // the dump at 5500 and returns then.
    ASSERT_TRUE(driver.run("waitfor loading=off\nexpect state=1 loading=off\nwaitfor Featured  now 3\n", error))
        << error;
    EXPECT_EQ(host::base::uptimeMillis(), 5500);
}

TEST_F(ScriptDriverTest, WaitforAndExpectFailWithTheLineWhenTheTextIsNotThere) {
    const struct {
        const char* script;
        int64_t spentMillis;
        const char* error;
    } cases[] = {
        {"waitfor ready\n", 10000, "line 1: \"ready\" not seen within 10 s"},
        {"// slow\nwaitfor ready 2.5\n", 2500, "line 2: \"ready\" not seen within 2.5 s"},
        {"expect ready\n", 0, "line 1: \"ready\" not seen"},
    };
    for (const auto& c : cases) {
        const int64_t start = host::base::uptimeMillis();
        std::string error;
        EXPECT_FALSE(driver.run(c.script, error)) << c.script;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(host::base::uptimeMillis() - start, c.spentMillis) << c.script;
    }
    // A huge text is quoted by its first 200 bytes, never cutting a character in two.
    const std::string huge = "x" + std::string(10 << 20, 'y');
    const std::string accented = std::string(199, 'a') + "\xC3\xA9" + std::string(1000, 'b');
    const struct {
        std::string script;
        std::string error;
    } quoted[] = {
        {"waitfor " + huge + " 0.1\n", "line 1: \"x" + std::string(199, 'y') + "...\" not seen within 0.1 s"},
        {"expect " + accented + "\n", "line 1: \"" + std::string(199, 'a') + "...\" not seen"},
        {huge + "\n", "line 1: unknown command \"x" + std::string(199, 'y') + "...\""},
    };
    for (const auto& c : quoted) {
        std::string error;
        EXPECT_FALSE(driver.run(c.script, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(ScriptDriverTest, TapsTheFirstViewWithTheIdentifierThatItsCentreReaches) {
    auto root = window->rootViewController()->view();
    int taps[3] = {};
    std::vector<std::shared_ptr<Button>> buttons;
    for (int i = 0; i < 3; ++i) {
        auto button = std::make_shared<Button>(Rect(10, 300 + 100 * i, 100, 40));
        button->setAccessibilityIdentifier("go");
        button->addTarget([&taps, i](Control&) { ++taps[i]; }, CONTROL_EVENT_TOUCH_UP_INSIDE);
        root->addSubview(button);
        buttons.push_back(button);
    }
    // Front to back: the last one is hidden, the middle one covered at its centre.
    buttons[2]->setHidden(true);
    // Button centres are at y 320, 420 and 520; the 410–430 strip inserted above the middle button
    // covers its centre.
    root->insertSubviewAbove(std::make_shared<View>(Rect(0, 410, 300, 20)), buttons[1].get());

    std::string error;
    // The search runs front to back: the hidden front button and the covered middle one are passed
    // over, so the back button gets the tap.
    ASSERT_TRUE(driver.run("tap #go\n", error)) << error;
    EXPECT_EQ(taps[0], 1);
    EXPECT_EQ(taps[1], 0);
    EXPECT_EQ(taps[2], 0);

    buttons[0]->setHidden(true);
    EXPECT_FALSE(driver.run("tap #go\n", error));
    EXPECT_EQ(error, "line 1: nothing to tap for #go");
    // Even with nothing else left to tap, the covered button is not tapped.
    EXPECT_EQ(taps[1], 0);
}

TEST_F(ScriptDriverTest, WritesOneProgressLinePerLineRunWithTheTimeSinceTheStart) {
    std::string progress;
    driver.setProgress([&progress](const std::string& line) { progress += line; }, 400);
    std::string error;
    ASSERT_TRUE(driver.run("wait 1.25\n\n// note\n  expect  Hello\t\nsnap shot.png\n", error)) << error;
    // Each line is reported after it runs; blank and comment lines get no progress line, and the
    // line text is trimmed at both ends while its inner double space is kept.
    EXPECT_EQ(progress, "1.850 s  line 1: wait 1.25\n1.850 s  line 4: expect  Hello\n1.850 s  line 5: snap shot.png\n");
    EXPECT_EQ(output, ""); // the snap is reported once, on the progress line

    // A huge line is quoted by its first 200 bytes.
    progress.clear();
    const std::string url = "tessel://" + std::string(1 << 20, 'x');
    ASSERT_TRUE(driver.run("openurl " + url + "\n", error)) << error;
    // "openurl " is 8 bytes, so 192 bytes of the URL complete the 200-byte quote.
    EXPECT_EQ(progress, "1.850 s  line 1: openurl " + url.substr(0, 192) + "...\n");
}

} // namespace
} // namespace host::render
