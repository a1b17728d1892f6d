#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The script of the app's headless run: one command a line, run in order on the main run loop.
//
//   tap x,y                   a tap at a point of the window (a point outside it fails the line)
//   tap #identifier           a tap at the centre of the first visible view with that accessibility
//                             identifier whose centre hit-tests to it (or to a view inside it)
//   drag x,y x,y seconds      a finger moved from one point to the other, both in the window
//   wait seconds              runs the loop (manual or real clock alike)
//   waitfor TEXT [seconds]    runs the loop until the summary or the dump holds TEXT; fails once
//                             the seconds (10 unless given) have passed without it. A last word
//                             that is a number is the seconds, so a TEXT ending in one needs them.
//   expect TEXT               fails unless the summary or the dump holds TEXT now
//   rotate portrait|landscape turns the device
//   background | foreground   sends the application to the background or brings it back
//   openurl URL               another application opens URL in this one
//   snap NAME.png             a screenshot, written into the output folder, and NAME.txt beside
//                             it: the summary line, then the dump
//   dump                      the text picture of every window, to the output sink
//
// The summary is the app's one line about its own state (see setSummaryProvider); the dump is the
// text picture of every window, lowest level first (host/ui/ViewDump.h). TEXT is the rest of the
// line, inner spaces kept. Blank lines and lines starting with "//" are skipped. Main thread only.
namespace host::render {

class ScriptDriver {
public:
    using Output = std::function<void(const std::string& text)>;
    using SummaryProvider = std::function<std::string()>;

    // How long `waitfor` runs the loop when the line gives no time.
    static constexpr double DEFAULT_WAITFOR_SECONDS = 10;

    // Screenshots go into `outputFolder`; dumps and notes go to `output`.
    ScriptDriver(std::string outputFolder, Output output);

    // The app's summary line, asked for by `waitfor`, `expect` and `snap` (null: an empty line).
    void setSummaryProvider(SummaryProvider provider);
    // After each script line that ran, one line to `progress`: "<seconds> s  line N: <line>\n",
    // the seconds (three decimals) counted on the uptime clock from `startMillis`, the line quoted
    // as a failure quotes it (its first 200 bytes, "..." after a cut). With progress lines, a snap
    // is not also noted on the output sink.
    void setProgress(Output progress, int64_t startMillis);
    // A stop from outside the script: `interrupted` is asked before each line and while a line
    // waits or drags (at each pass of the loop); once it holds, the run stops there, a drag's
    // finger cancelled, with "line N: interrupted" (N the line it stopped) in `error`.
    void setInterruption(std::function<bool()> interrupted);

    // Checks the whole script, then runs it. A bad line stops it before anything runs, with
    // "line N: <reason>" in `error`; a step that fails (a tap that finds no view or falls outside
    // the window, a screenshot that cannot be written, a text not seen) stops the run there with
    // the same form of message.
    bool run(const std::string& script, std::string& error);

private:
    std::string summary() const;
    bool interrupted() const;

    std::string m_outputFolder;
    Output m_output;
    SummaryProvider m_summary;
    Output m_progress;
    int64_t m_startMillis = 0;
    std::function<bool()> m_interrupted;
};

// `text` as the run's messages quote outside input: its first 200 bytes, never half a UTF-8
// character, "..." after a cut, so that a huge input cannot flood the message; control characters
// are written as escapes ("\n", "\x1b"), so that none reaches the terminal.
std::string quotedForMessage(const std::string& text);

} // namespace host::render
