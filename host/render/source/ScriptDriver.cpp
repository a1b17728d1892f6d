/*
 * Runs a plain-text script of UI steps (taps, drags, waits, text checks, rotation, app lifecycle
 * changes, URL opening, screenshots and view dumps) against the running application. run first
 * parses every line into a Step with parseLine, so a malformed line anywhere fails the script
 * before any step acts. It then executes the steps in order on the main run loop, checking the
 * interruption callback before each step and inside every wait. Text checks search both the
 * summary provider's text and screenDump's picture of all windows. After each step the loop gets
 * one pass, then an optional progress line is reported.
 */
#include "host/render/ScriptDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <sstream>
#include <vector>

#include "host/base/Clock.h"
#include "host/base/Files.h"
#include "host/base/RunLoop.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/ui/Application.h"
#include "host/ui/TouchDriver.h"
#include "host/ui/ViewDump.h"
#include "host/ui/Window.h"

namespace host::render {
namespace {

using host::ui::Point;

// A wait or a drag longer than this is a typing error, not a plan.
constexpr double MAX_STEP_SECONDS = 3600;
// A drag's finger moves in this many steps, evenly spread over its seconds.
constexpr int DRAG_MOVES = 10;

// One parsed script line: `line` is its 1-based number, `from` is the tap point or drag start,
// `to` the drag end, and `seconds` the duration of a drag or wait or the timeout of a waitfor.
struct Step {
    int line = 0;
    std::string source;  // the line, trimmed
    std::string command;
    std::vector<std::string> args;
    std::string text;  // waitfor, expect
    Point from, to;
    double seconds = 0;
};

constexpr const char* SPACES = " \t\r\n\f\v";

// Trims both ends; an all-space or empty string gives "", since find_first_not_of returns npos.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(SPACES);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(SPACES) - first + 1);
}

// A failure quotes at most this much of the script's text, so that a huge line cannot flood the
// output that reports it.
constexpr size_t QUOTE_BYTES = 200;

// `before`, then `text` as quotedForMessage gives it, then `after`. Appended piece by piece: GCC 12
// at -O3 reports a chained concatenation around the quote as an overlapping copy (-Wrestrict), a
// known false positive.
std::string quoted(const char* before, const std::string& text, const char* after = "") {
    std::string message = before;
    message += quotedForMessage(text);
    message += after;
    return message;
}

// `line` (trimmed) after its first word, trimmed.
std::string afterCommand(const std::string& line) {
    // Splits on the first space character, so the remaining text keeps its inner spacing as typed,
    // unlike the word list parseLine builds.
    const size_t end = line.find_first_of(SPACES);
    return end == std::string::npos ? "" : trim(line.substr(end));
}

// Accepts only text that strtod consumes entirely and that is finite: "12" and "1e3" pass,
// "12abc", "inf" and "nan" fail.
std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Splits at the first comma, so "10,20" gives (10, 20) while "10,20,30" fails because "20,30" is
// not one number.
std::optional<Point> parsePoint(const std::string& text) {
    auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto x = parseNumber(text.substr(0, comma));
    auto y = parseNumber(text.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

// Accepts 0 through MAX_STEP_SECONDS inclusive; negatives and larger values fail.
std::optional<double> parseSeconds(const std::string& text) {
    auto v = parseNumber(text);
    if (!v || *v < 0 || *v > MAX_STEP_SECONDS) return std::nullopt;
    return v;
}

// A screenshot name: a plain file name ending in ".png", so the picture and its text stay in the
// output folder.
bool isScreenshotName(const std::string& name) {
    // Requires more than the suffix, so ".png" alone fails, and no '/', so "a/b.png" fails.
    constexpr std::string_view SUFFIX = ".png";
    return name.size() > SUFFIX.size() && name.find('/') == std::string::npos &&
           name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) == 0;
}

// The text picture of every window, lowest level first.
std::string screenDump() {
    auto windows = host::ui::Application::sharedApplication().windows();
    // stable_sort keeps windows of equal level in the order the application lists them.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& x, const auto& y) { return x->windowLevel() < y->windowLevel(); });
    std::string text;
    for (auto& window : windows) text += host::ui::dumpViewTree(*window);
    return text;
}

bool isInside(const host::ui::View* view, const host::ui::View& ancestor) {
    // Walks up the superview chain from `view`; a null view gives false.
    for (; view; view = view->superview().get()) {
        if (view == &ancestor) return true;
    }
    return false;
}

// The centre, in window coordinates, of the first visible view under `view` (depth first, front
// to back) with accessibility identifier `identifier` whose centre hit-tests in `window` to it or
// to a view inside it; so a view covered by another is passed over.
std::optional<Point> tapTarget(const std::shared_ptr<host::ui::View>& view, host::ui::Window& window,
                               const std::string& identifier) {
    // A hidden or nearly transparent view prunes its whole subtree, so nothing inside it can be
    // chosen.
    if (view->isHidden() || view->alpha() < 0.01) return std::nullopt;
    if (view->accessibilityIdentifier() == identifier) {
        const host::ui::Rect b = view->bounds();
        const Point centre = view->convertPointToView({b.midX(), b.midY()}, nullptr);
        // The hit test confirms the centre would reach this view or one of its descendants;
        // otherwise the search goes on into its subviews.
        if (isInside(window.hitTest(centre).get(), *view)) return centre;
    }
    const auto& subviews = view->subviews();
    // Subviews are visited last to first, so the frontmost sibling is tried before those behind
    // it; a matching view is always tried before its own descendants.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto found = tapTarget(*it, window, identifier)) return found;
    }
    return std::nullopt;
}

// "<point> is outside the window (W x H)" when `point` lies outside `window`'s bounds (a touch
// there would touch nothing); empty when it is inside or there is no window.
std::string outsideWindow(const std::shared_ptr<host::ui::Window>& window, const std::string& text, Point point) {
    if (!window) return "";
    const host::ui::Rect bounds = window->bounds();
    if (bounds.contains(point)) return "";
    char size[64];
    // %g prints the size compactly, e.g. "900,10 is outside the window (390 x 844)".
    std::snprintf(size, sizeof size, " is outside the window (%g x %g)", bounds.width(), bounds.height());
    return quoted("", text, size);
}

// Parses one line; empty `error` and no command for a line to skip.
std::optional<Step> parseLine(const std::string& raw, int number, std::string& error) {
    std::istringstream in(raw);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    // Blank lines and lines whose first word begins with "//" are skipped with no error.
    if (words.empty() || words[0].rfind("//", 0) == 0) return std::nullopt;
    Step step;
    step.line = number;
    step.source = trim(raw);
    step.command = words[0];
    step.args.assign(words.begin() + 1, words.end());
    const auto& a = step.args;
    auto fail = [&](const std::string& why) -> std::optional<Step> {
        error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    if (step.command == "tap") {
        if (a.size() != 1) return fail("tap takes x,y or #identifier");
        // "#" alone is not an identifier; it falls through to parsePoint and fails there.
        if (a[0].size() > 1 && a[0][0] == '#') return step;
        auto p = parsePoint(a[0]);
        if (!p) return fail("tap takes x,y or #identifier");
        step.from = *p;
    } else if (step.command == "drag") {
        auto from = a.size() == 3 ? parsePoint(a[0]) : std::nullopt;
        auto to = a.size() == 3 ? parsePoint(a[1]) : std::nullopt;
        auto seconds = a.size() == 3 ? parseSeconds(a[2]) : std::nullopt;
        if (!from || !to || !seconds) return fail("drag takes x,y x,y seconds");
        step.from = *from;
        step.to = *to;
        step.seconds = *seconds;
    } else if (step.command == "wait") {
        auto seconds = a.size() == 1 ? parseSeconds(a[0]) : std::nullopt;
        if (!seconds) return fail("wait takes seconds");
        step.seconds = *seconds;
    } else if (step.command == "waitfor" || step.command == "expect") {
        // The text is taken from the trimmed source rather than the split words, so spaces inside
        // it survive.
        step.text = afterCommand(step.source);
        step.seconds = ScriptDriver::DEFAULT_WAITFOR_SECONDS;
        // A trailing number becomes the timeout only when there is more than one word: "waitfor
        // Ready 5" waits up to 5 s for "Ready", but "waitfor 42" looks for "42" with the default
        // timeout. expect never takes a timeout, so a trailing number stays in its text.
        if (step.command == "waitfor" && a.size() > 1 && parseNumber(a.back())) {
            auto seconds = parseSeconds(a.back());
            if (!seconds) return fail("waitfor takes TEXT and seconds");
            step.seconds = *seconds;
            // The trimmed source ends with the last word, so cutting that word's length from the
            // end removes exactly the timeout.
            step.text = trim(step.text.substr(0, step.text.size() - a.back().size()));
        }
        if (step.text.empty()) return fail(step.command + " takes TEXT");
    } else if (step.command == "rotate") {
        // rotate and openurl check only their argument count and form here; the URL itself is
        // passed on unchecked.
        if (a.size() != 1 || (a[0] != "portrait" && a[0] != "landscape")) return fail("rotate takes portrait or landscape");
    } else if (step.command == "background" || step.command == "foreground" || step.command == "dump") {
        if (!a.empty()) return fail(step.command + " takes nothing");
    } else if (step.command == "openurl") {
        if (a.size() != 1) return fail("openurl takes one URL");
    } else if (step.command == "snap") {
        if (a.size() != 1 || !isScreenshotName(a[0])) return fail("snap takes a file name ending in .png");
    } else {
        return fail(quoted("unknown command \"", step.command, "\""));
    }
    return step;
}

} // namespace

ScriptDriver::ScriptDriver(std::string outputFolder, Output output)
    : m_outputFolder(std::move(outputFolder)), m_output(std::move(output)) {}

// Without a provider summary() yields an empty string, so text checks then rely on the view dump
// alone.
void ScriptDriver::setSummaryProvider(SummaryProvider provider) { m_summary = std::move(provider); }

void ScriptDriver::setProgress(Output progress, int64_t startMillis) {
    m_progress = std::move(progress);
    m_startMillis = startMillis;
}

void ScriptDriver::setInterruption(std::function<bool()> interrupted) { m_interrupted = std::move(interrupted); }

std::string ScriptDriver::summary() const { return m_summary ? m_summary() : std::string(); }

// With no callback set, steps are never interrupted.
bool ScriptDriver::interrupted() const { return m_interrupted && m_interrupted(); }

bool ScriptDriver::run(const std::string& script, std::string& error) {
    std::vector<Step> steps;
    std::istringstream lines(script);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        std::string lineError;
        auto step = parseLine(line, number, lineError);
        if (!lineError.empty()) {
            error = lineError;
            return false;
        }
        // Skipped lines leave no Step, but each Step keeps its own line number for error messages.
        if (step) steps.push_back(std::move(*step));
    }
    auto& loop = host::base::MainRunLoop::shared();
    auto& app = host::ui::Application::sharedApplication();
    auto isInterrupted = [this] { return interrupted(); };
    for (const Step& step : steps) {
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(step.line) + ": " + why;
            return false;
        };
        if (interrupted()) return fail("interrupted");
        const auto& a = step.args;
        auto holdsText = [&] {
            // Both sources are rebuilt on every call, so repeated polling in waitfor sees the
            // current screen each time.
            return summary().find(step.text) != std::string::npos || screenDump().find(step.text) != std::string::npos;
        };
        // Rounded to whole milliseconds: 1.5 s gives 1500, 0.0015 s gives 2.
        const int64_t stepMillis = static_cast<int64_t>(std::llround(step.seconds * 1000));
        if (step.command == "tap") {
            std::optional<Point> point = step.from;
            auto window = app.keyWindow();
            if (a[0][0] == '#') {
                // An identifier is looked up only in the key window; with no key window the tap
                // reports nothing to tap.
                point = window ? tapTarget(window, *window, a[0].substr(1)) : std::nullopt;
            } else if (std::string outside = outsideWindow(window, a[0], *point); !outside.empty()) {
                return fail(outside);
            }
            // With no key window, outsideWindow gave no error, so a coordinate tap reaches
            // TouchDriver::tap and fails there if it cannot deliver.
            if (!point || !host::ui::TouchDriver::tap(*point)) return fail(quoted("nothing to tap for ", a[0]));
        } else if (step.command == "waitfor") {
            bool seen = false;
            // The predicate stores each check in `seen`; interruption is tested first, so once it
            // is set the text is no longer searched.
            loop.runUntil([&] { return interrupted() || (seen = holdsText()); }, stepMillis);
            // An interruption is reported as such rather than as a timeout.
            if (!seen && interrupted()) return fail("interrupted");
            if (!seen) {
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%g", step.seconds);
                std::string message = quoted("\"", step.text, "\" not seen within ");
                message += seconds;
                message += " s";
                return fail(message);
            }
        } else if (step.command == "expect") {
            if (!holdsText()) return fail(quoted("\"", step.text, "\" not seen"));
        } else if (step.command == "drag") {
            auto window = app.keyWindow();
            // Both endpoints are checked before any touch goes down, so a bad drag never leaves a
            // finger pressed.
            for (size_t i = 0; i < 2; ++i) {
                if (std::string outside = outsideWindow(window, a[i], i == 0 ? step.from : step.to); !outside.empty())
                    return fail(outside);
            }
            // The finger of TouchDriver::drag, moved from here so that a stop can cancel it mid-way.
            const int64_t touch = host::ui::TouchDriver::down(step.from);
            if (touch == 0) return fail("no window to drag in");
            for (int i = 1; i <= DRAG_MOVES; ++i) {
                // Each move waits an equal share using integer division: 1500 ms gives 150 ms per
                // move. A true result from runUntil is treated as interruption, and every active
                // touch is cancelled so none is left down.
                if (loop.runUntil(isInterrupted, stepMillis / DRAG_MOVES)) {
                    host::ui::TouchDriver::cancelAll();
                    return fail("interrupted");
                }
                // f runs 0.1, 0.2 … 1.0, so the last move lands exactly on `to`.
                const double f = static_cast<double>(i) / DRAG_MOVES;
                host::ui::TouchDriver::move(touch, {step.from.x + (step.to.x - step.from.x) * f,
                                                    step.from.y + (step.to.y - step.from.y) * f});
            }
            host::ui::TouchDriver::up(touch);
            // What the lift started (a snap, a page change) gets its pass, as after a tap.
            loop.runFor(0);
        } else if (step.command == "wait") {
            if (loop.runUntil(isInterrupted, stepMillis)) return fail("interrupted");
        } else if (step.command == "rotate") {
            app.setDeviceOrientation(a[0] == "portrait" ? host::device::PORTRAIT : host::device::LANDSCAPE_RIGHT);
        } else if (step.command == "background") {
            app.enterBackgroundForTesting();
        } else if (step.command == "foreground") {
            app.enterForegroundForTesting();
        } else if (step.command == "openurl") {
            app.openURLFromOtherApplicationForTesting(a[0]);
        } else if (step.command == "snap") {
            std::string writeError;
            // Drops the four-character ".png" suffix: "shot.png" writes shot.png and shot.txt in
            // the output folder.
            const std::string base = m_outputFolder + "/" + a[0].substr(0, a[0].size() - 4);
            if (!writeScreenshot(base + ".png", writeError)) return fail("snap failed: " + writeError);
            // The text file holds the summary, a newline, then the view dump, matching what text
            // checks search.
            if (!host::base::writeFileAtomically(base + ".txt", summary() + "\n" + screenDump(), &writeError))
                return fail("snap failed: " + writeError);
            // With progress lines the step is already reported there.
            if (m_output && !m_progress) m_output("snap " + a[0] + "\n");
        } else if (step.command == "dump") {
            if (m_output) m_output(screenDump());
        }
        // Lets what the step started settle (posted blocks, layout).
        loop.runFor(0);
        if (m_progress) {
            char head[64];
            std::snprintf(head, sizeof head, "%.3f s  line %d: ",
                          static_cast<double>(host::base::uptimeMillis() - m_startMillis) / 1000.0, step.line);
            std::string line = head;
            line += quoted("", step.source, "\n");
            m_progress(line);
        }
    }
    return true;
}

// Truncates to QUOTE_BYTES and escapes control bytes so a quoted script line stays on one readable
// output line.
std::string quotedForMessage(const std::string& text) {
    size_t end = text.size();
    if (end > QUOTE_BYTES) {
        end = QUOTE_BYTES;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    }
    std::string quote;
    for (size_t i = 0; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            quote += "\\n";
        } else if (byte == '\r') {
            quote += "\\r";
        } else if (byte == '\t') {
            quote += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            quote += escape;
        } else {
            quote += text[i];
        }
    }
    // The ellipsis marks only a cut, never escaping.
    if (end < text.size()) quote += "...";
    return quote;
}

} // namespace host::render
