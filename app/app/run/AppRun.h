#pragma once

// The app's main program on the headless host:
//
//   tessel [--script FILE] [--out DIR] [--device phone|tablet]
//
// Runs the application delegate on the real clock against the cloud named by the settings'
// "productionBaseUrl", or else against the cloud stand-in started in-process on 127.0.0.1 (the
// run file and catalogue beside the binary, a fresh client secret). After the first activation it
// runs the script (the built-in tour unless FILE is given), one progress line per script line on
// standard output; then the app resigns, goes to the background and terminates, and the output
// folder is printed. DIR defaults to a new "tessel-run-<date>-<time>" folder here. The device is
// a 375 × 667 phone held upright (the default), or a 1024 × 768 tablet held in landscape; both
// at 2x.
//
// Before it returns, the SDK's threads are ended in order (kcs::core::shutdown), so none of them
// is at work while the process's static objects are destroyed.
//
// SIGTERM or SIGINT stops the run as the end of the script does: the line under way stops, then
// the app resigns, goes to the background and terminates (saving what it keeps), and the threads
// end as above. A second such signal ends the process at once, by that signal.
//
// Returns the exit code: 0 when the script ran through, 1 for a bad or failed line, 2 when the run
// could not be set up (bundle, cloud stand-in, script file, output folder, a data root that cannot
// hold the app's folders, arguments, an unknown device), 128 + the signal's number when a signal
// stopped it.
namespace tessel_run {

constexpr int EXIT_SCRIPT_FAILED = 1;
constexpr int EXIT_SETUP_FAILED = 2;
// The shells' convention for a process that a signal ended: this plus the signal's number.
constexpr int EXIT_SIGNAL_BASE = 128;

int runApp(int argc, char** argv);

// The built-in tour (app/app/tour.txt), and the same tour at the tablet's points
// (app/app/tour-tablet.txt) for a tablet run.
extern const char* const TOUR_SCRIPT;
extern const char* const TABLET_TOUR_SCRIPT;

} // namespace tessel_run
