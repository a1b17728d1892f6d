#pragma once

#include <functional>
#include <string>

// The script of the app's headless run: one command a line, run in order on the main run loop.
//
//   tap x,y                   a tap at a screen point
//   tap #identifier           a tap on the first visible view with that accessibility identifier
//   drag x,y x,y seconds      a finger moved from one point to the other
//   wait seconds              runs the loop (manual or real clock alike)
//   rotate portrait|landscape turns the device
//   background | foreground   sends the application to the background or brings it back
//   openurl URL               another application opens URL in this one
//   snap file.png             a screenshot, written into the output folder
//   dump                      the text picture of every window, to the output sink
//
// Blank lines and lines starting with "//" are skipped. Main thread only.
namespace host::render {

class ScriptDriver {
public:
    using Output = std::function<void(const std::string& text)>;

    // Screenshots go into `outputFolder`; dumps and notes go to `output`.
    ScriptDriver(std::string outputFolder, Output output);

    // Checks the whole script, then runs it. A bad line stops it before anything runs, with
    // "line N: <reason>" in `error`; a step that fails (a tap that finds no view, a screenshot
    // that cannot be written) stops the run there with the same form of message.
    bool run(const std::string& script, std::string& error);

private:
    std::string m_outputFolder;
    Output m_output;
};

} // namespace host::render
