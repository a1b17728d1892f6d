#include "host/render/ScriptDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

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

struct Step {
    int line = 0;
    std::string command;
    std::vector<std::string> args;
    Point from, to;
    double seconds = 0;
};

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<Point> parsePoint(const std::string& text) {
    auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto x = parseNumber(text.substr(0, comma));
    auto y = parseNumber(text.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

std::optional<double> parseSeconds(const std::string& text) {
    auto v = parseNumber(text);
    if (!v || *v < 0 || *v > MAX_STEP_SECONDS) return std::nullopt;
    return v;
}

// A screenshot name: a plain file name, so the picture stays in the output folder.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Parses one line; empty `error` and no command for a line to skip.
std::optional<Step> parseLine(const std::string& raw, int number, std::string& error) {
    std::istringstream in(raw);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty() || words[0].rfind("//", 0) == 0) return std::nullopt;
    Step step;
    step.line = number;
    step.command = words[0];
    step.args.assign(words.begin() + 1, words.end());
    const auto& a = step.args;
    auto fail = [&](const std::string& why) -> std::optional<Step> {
        error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    if (step.command == "tap") {
        if (a.size() != 1) return fail("tap takes x,y or #identifier");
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
    } else if (step.command == "rotate") {
        if (a.size() != 1 || (a[0] != "portrait" && a[0] != "landscape")) return fail("rotate takes portrait or landscape");
    } else if (step.command == "background" || step.command == "foreground" || step.command == "dump") {
        if (!a.empty()) return fail(step.command + " takes nothing");
    } else if (step.command == "openurl") {
        if (a.size() != 1) return fail("openurl takes one URL");
    } else if (step.command == "snap") {
        if (a.size() != 1 || !isPlainFileName(a[0])) return fail("snap takes a file name");
    } else {
        return fail("unknown command \"" + step.command + "\"");
    }
    return step;
}

} // namespace

ScriptDriver::ScriptDriver(std::string outputFolder, Output output)
    : m_outputFolder(std::move(outputFolder)), m_output(std::move(output)) {}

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
        if (step) steps.push_back(std::move(*step));
    }
    auto& loop = host::base::MainRunLoop::shared();
    auto& app = host::ui::Application::sharedApplication();
    for (const Step& step : steps) {
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(step.line) + ": " + why;
            return false;
        };
        const auto& a = step.args;
        if (step.command == "tap") {
            bool ok = a[0][0] == '#' ? host::ui::TouchDriver::tapAccessibilityIdentifier(a[0].substr(1))
                                     : host::ui::TouchDriver::tap(step.from);
            if (!ok) return fail("nothing to tap for " + a[0]);
        } else if (step.command == "drag") {
            if (!host::ui::TouchDriver::drag(step.from, step.to, step.seconds)) return fail("no window to drag in");
        } else if (step.command == "wait") {
            loop.runFor(static_cast<int64_t>(std::llround(step.seconds * 1000)));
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
            if (!writeScreenshot(m_outputFolder + "/" + a[0], writeError)) return fail("snap failed: " + writeError);
            if (m_output) m_output("snap " + a[0] + "\n");
        } else if (step.command == "dump") {
            auto windows = app.windows();
            std::stable_sort(windows.begin(), windows.end(),
                             [](const auto& x, const auto& y) { return x->windowLevel() < y->windowLevel(); });
            std::string text;
            for (auto& window : windows) text += host::ui::dumpViewTree(*window);
            if (m_output) m_output(text);
        }
        // Lets what the step started settle (posted blocks, layout).
        loop.runFor(0);
    }
    return true;
}

} // namespace host::render
