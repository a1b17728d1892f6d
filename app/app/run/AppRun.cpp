#include "AppRun.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/app/AppDelegate.h"
#include "app/app/CHMainViewControllerCommon.h"
#include "app/core/CHPlume.h"
#include "app/core/CHPlumeAds.h"
#include "cloud/RunCloud.h"
#include "core/Core.h"
#include "core/IdentitySession.h"
#include "host/base/AppFolders.h"
#include "host/base/Bundle.h"
#include "host/base/Calendar.h"
#include "host/base/Clock.h"
#include "host/base/NotificationCenter.h"
#include "host/base/RunLoop.h"
#include "host/base/Settings.h"
#include "host/base/UserDefaults.h"
#include "host/device/Device.h"
#include "host/render/Renderer.h"
#include "host/render/ScriptDriver.h"
#include "host/ui/Application.h"
#include "host/ui/Window.h"
#include "host/vendor/ImageLoader.h"
#include "lang/Log.h"

namespace tessel_run {
namespace {

namespace fs = std::filesystem;

// Beside the binary: the app's main bundle, and the stand-in's run file and catalogue.
constexpr const char* BUNDLE_NAME = "Tessel.bundle";
constexpr const char* RUN_FILE_NAME = "run-cloud.json";
constexpr const char* CATALOGUE_NAME = "catalogue";
// With this setting the app talks to that cloud and starts no stand-in.
constexpr const char* PRODUCTION_BASE_URL_SETTING = "productionBaseUrl";
constexpr const char* MINIMUM_VERSION_KEY = "channel.app.ios.minimumRequiredVersion";

// The device a run plays: its idiom, its main screen (at 2x, portrait bounds) and the way it is
// held. The app shows a tablet only in landscape, so the tablet is held that way from the start.
struct DeviceProfile {
    const char* name;
    int32_t idiom;
    host::device::Screen screen;
    int32_t orientation;
};

constexpr DeviceProfile DEVICE_PROFILES[] = {
    {"phone", host::device::IDIOM_PHONE, {375, 667, 2.0f}, host::device::PORTRAIT},
    {"tablet", host::device::IDIOM_PAD, {768, 1024, 2.0f}, host::device::LANDSCAPE_RIGHT},
};

struct Options {
    std::optional<std::string> scriptFile;
    std::optional<std::string> outFolder;
    const DeviceProfile* device = &DEVICE_PROFILES[0];
};

int usage() {
    std::fprintf(stderr, "usage: tessel [--script FILE] [--out DIR] [--device phone|tablet]\n");
    return EXIT_SETUP_FAILED;
}

// False for arguments the program does not take, each named on standard error first.
bool parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool takesValue = argument == "--script" || argument == "--out" || argument == "--device";
        if (!takesValue) {
            std::fprintf(stderr, "tessel: unknown argument \"%s\"\n",
                         host::render::quotedForMessage(argument).c_str());
            return false;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "tessel: %s needs a value\n", argument.c_str());
            return false;
        }
        const std::string value = argv[++i];
        if (argument == "--device") {
            const auto* found =
                std::find_if(std::begin(DEVICE_PROFILES), std::end(DEVICE_PROFILES),
                             [&value](const DeviceProfile& profile) { return value == profile.name; });
            if (found == std::end(DEVICE_PROFILES)) {
                std::fprintf(stderr, "tessel: unknown device \"%s\"\n",
                             host::render::quotedForMessage(value).c_str());
                return false;
            }
            options.device = found;
        } else {
            (argument == "--script" ? options.scriptFile : options.outFolder) = value;
        }
    }
    return true;
}

// Makes the host's device the one `profile` describes. Before anything reads the device (the ad
// screens keep the idiom they first see) and before the application launches.
void useDevice(const DeviceProfile& profile) {
    host::device::setInterfaceIdiom(profile.idiom);
    host::device::setMainScreen(profile.screen);
    host::device::setStatusBarOrientation(profile.orientation);
    // The device is held as the interface shows it; with no window yet, nothing turns.
    host::ui::Application::sharedApplication().setDeviceOrientation(profile.orientation);
}

std::string executableFolder() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

// The whole file, or none with the system's reason in `error` (a folder opens, but does not read).
std::optional<std::string> readFile(const std::string& path, std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) text.append(buffer, n);
    if (std::ferror(file.get())) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return text;
}

// A new folder "tessel-run-<date>-<time>" in the working folder ("-2", "-3", ... when taken).
std::string defaultOutFolder() {
    const std::string stamp =
        host::base::formatDate(host::base::Date::now(), "%Y%m%d-%H%M%S", host::base::TimeZone::LOCAL).value_or("");
    std::string folder = "tessel-run-" + stamp;
    for (int n = 2; fs::exists(folder); ++n) folder = std::string("tessel-run-") + stamp + "-" + std::to_string(n);
    return folder;
}

std::shared_ptr<CHMainViewControllerCommon> rootViewController() {
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(host::ui::Application::sharedApplication().delegate());
    if (!delegate || !delegate->window()) return nullptr;
    return std::dynamic_pointer_cast<CHMainViewControllerCommon>(delegate->window()->rootViewController());
}

std::string textOr(const std::optional<std::string>& text) { return text && !text->empty() ? *text : "-"; }

// The first SIGTERM or SIGINT of the run, 0 while none has come. Set by the handler, read by the
// main thread.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");

// A stop the user asks for: the first signal is noted for the main thread, which ends the run as
// the end of a script does; a second one ends the process at once, by that signal.
extern "C" void onStopSignal(int signalNumber) {
    int none = 0;
    if (g_stopSignal.compare_exchange_strong(none, signalNumber)) return;
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT}) ::sigaction(signalNumber, &action, nullptr);
}

// While a script line waits, the loop wakes at least this often to see a stop signal: a signal
// handler cannot wake it.
constexpr double STOP_POLL_SECONDS = 0.05;

} // namespace

// The app's state in one line of key=value pairs, "-" for none. `images` counts the image views
// still waiting for their pictures, after a layout pass, so the views a pending layout is about to
// fill (whose loads it starts) count too.
std::string summaryLine() {
    for (const auto& window : host::ui::Application::sharedApplication().windows()) window->layoutIfNeeded();
    auto root = rootViewController();
    std::string state = "-", page = "-", channel = "-", player = "-", playback = "-", loading = "-";
    if (root) {
        state = std::to_string(root->mainChildViewControllerState());
        page = std::to_string(root->currentPage());
        if (auto open = root->currentlyOpenChannel()) channel = textOr(open->identifier);
        if (root->isVideoPlayerOpen() && root->avPlayerViewController) {
            const auto& video = root->avPlayerViewController->currentVideo();
            player = video ? textOr(video->identifier) : "-";
            playback = std::to_string(root->avPlayerViewController->videoPlayerState());
        }
        if (root->isViewLoaded() && root->mainView().loadingIndicatorView) {
            loading = root->mainView().loadingIndicatorView->isAnimating() ? "on" : "off";
        }
    }
    auto ads = CHPlume::sharedInstance().plumeAds();
    const std::string preroll = ads ? std::to_string(ads->sdkStateOfPlacementType(CHAdPlacementTypePreroll)) : "-";
    const int32_t orientation = host::ui::Application::sharedApplication().statusBarOrientation();
    return "state=" + state + " page=" + page + " channel=" + channel + " player=" + player + " playback=" + playback +
           " preroll=" + preroll + " loading=" + loading + " orientation=" + std::to_string(orientation) +
           " images=" + std::to_string(host::vendor::ImageLoader::shared().loadsInFlight());
}

int runApp(int argc, char** argv) {
    const int64_t mainStartMillis = host::base::uptimeMillis();
    installStopHandlers();
    Options options;
    if (!parseArguments(argc, argv, options)) return usage();
    useDevice(*options.device);

    // The SDK's log output first: whatever reads the registry (or the settings) from here on is
    // heard. The delegate attaches the same output again when it launches.
    kcs::core::setLogCallback(&AppDelegate::logCallback);
    if (const std::string& error = host::base::Settings::shared().loadError(); !error.empty()) {
        LANG_LOG("Settings", lang::log::ERROR, "Running without the deployment settings: %s", error.c_str());
    }

    const std::string here = executableFolder();
    const std::string bundlePath = here + "/" + BUNDLE_NAME;
    if (!fs::is_regular_file(bundlePath + "/" + host::base::Bundle::INFO_FILE)) {
        std::fprintf(stderr, "tessel: no app bundle at %s\n", bundlePath.c_str());
        return EXIT_SETUP_FAILED;
    }
    std::string script = options.device->idiom == host::device::IDIOM_PAD ? TABLET_TOUR_SCRIPT : TOUR_SCRIPT;
    if (options.scriptFile) {
        std::string error;
        auto text = readFile(*options.scriptFile, error);
        if (!text) {
            std::fprintf(stderr, "tessel: cannot read the script %s: %s\n",
                         host::render::quotedForMessage(*options.scriptFile).c_str(), error.c_str());
            return EXIT_SETUP_FAILED;
        }
        script = *text;
    }
    const std::string outFolder = options.outFolder.value_or(defaultOutFolder());
    std::error_code folderError;
    fs::create_directories(outFolder, folderError);
    if (folderError || !fs::is_directory(outFolder)) {
        std::fprintf(stderr, "tessel: cannot make the output folder %s\n",
                     host::render::quotedForMessage(outFolder).c_str());
        return EXIT_SETUP_FAILED;
    }

    const std::string appData = host::base::appDataFolder();
    if (appData.empty()) {
        std::fprintf(stderr, "tessel: no data root (set %s or HOME)\n", host::base::DATA_ROOT_VARIABLE);
        return EXIT_SETUP_FAILED;
    }
    // The folders are made on first use; a root that cannot hold them (a file, a device, a path
    // that cannot be made) would run the whole app storing nothing.
    for (const std::string& folder : {appData, host::base::cachesFolder()}) {
        std::error_code error;
        if (fs::is_directory(folder, error)) continue;
        std::fprintf(stderr, "tessel: cannot use the data root %s: %s: %s\n",
                     host::render::quotedForMessage(host::base::dataRoot()).c_str(),
                     host::render::quotedForMessage(folder).c_str(), error ? error.message().c_str() : "not a folder");
        return EXIT_SETUP_FAILED;
    }
    host::base::UserDefaults::configureStandard(appData);

    auto bundle = std::make_shared<host::base::Bundle>(bundlePath);
    host::base::Bundle::setMainBundle(bundle);
    CHPlumeAds::installAdsBaseViewControllerLookup();
    host::render::install();

    // The cloud: the deployment's, or a stand-in of this run with a fresh client secret that goes
    // only into the identity's parameters.
    std::unique_ptr<cloud::RunCloud> standIn;
    if (!host::base::Settings::shared().contains(PRODUCTION_BASE_URL_SETTING)) {
        cloud::RunCloudOptions cloudOptions;
        cloudOptions.runFile = here + "/" + RUN_FILE_NAME;
        cloudOptions.catalogueDirectory = here + "/" + CATALOGUE_NAME;
        if (auto version = bundle->shortVersionString()) cloudOptions.config[MINIMUM_VERSION_KEY] = *version;
        std::string error;
        standIn = cloud::RunCloud::start(cloudOptions, error);
        if (!standIn) {
            std::fprintf(stderr, "tessel: the cloud stand-in did not start: %s\n", error.c_str());
            return EXIT_SETUP_FAILED;
        }
        auto parameters = CHPlumeIdentityWrapper::productionSessionParameters();
        parameters[kcs::IdentitySessionParameters::BASE_URL] = standIn->baseUrl();
        parameters[kcs::IdentitySessionParameters::APPLICATION_ID] = standIn->appId();
        parameters[kcs::IdentitySessionParameters::CLIENT_SECRET] = standIn->clientSecret();
        CHPlume::sharedInstance().setPlumeIdentityWrapper(std::make_shared<CHPlumeIdentityWrapper>(parameters));
    }

    auto& center = host::base::NotificationCenter::defaultCenter();

    int exitCode = 0;
    auto runScript = [&exitCode, &script, outFolder, mainStartMillis] {
        auto print = [](const std::string& text) {
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
        };
        host::render::ScriptDriver driver(outFolder, print);
        driver.setSummaryProvider(summaryLine);
        driver.setProgress(print, mainStartMillis);
        driver.setInterruption([] { return g_stopSignal.load() != 0; });
        std::string error;
        if (!driver.run(script, error)) {
            std::fprintf(stderr, "tessel: %s\n", error.c_str());
            exitCode = EXIT_SCRIPT_FAILED;
        }
        auto& app = host::ui::Application::sharedApplication();
        app.enterBackgroundForTesting();
        app.terminateForTesting();
        print("screenshots: " + outFolder + "\n");
        host::base::MainRunLoop::shared().stop();
    };
    // The script starts once the first activation has gone through (the delegate's step and every
    // observer of the notification). It runs the loop itself, so it starts from a timer: a block on
    // the main queue would hold back the blocks queued behind it in the same pass (the answers the
    // start-up is waiting for) until the whole script had run.
    bool started = false;
    std::shared_ptr<host::base::Timer> scriptTimer;
    host::base::NotificationToken activated =
        center.addObserver(host::ui::APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION, nullptr, [&](const auto&) {
            if (started) return;
            started = true;
            scriptTimer = host::base::Timer::scheduledTimer(0, false, [runScript](host::base::Timer&) { runScript(); });
        });

    auto stopPoll = host::base::Timer::scheduledTimer(STOP_POLL_SECONDS, true, [](host::base::Timer&) {},
                                                      host::base::RunLoopMode::COMMON);

    const int result = host::ui::Application::applicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
    stopPoll->invalidate();
    // The SDK's threads end here, while everything they use still lives: none of them may be at
    // work once `main` has returned and static objects are being destroyed. One still busy after
    // the bound (named in a WARNING) is left behind: the process ends without destroying them.
    const bool threadsEnded = kcs::core::shutdown();
    int code = exitCode != 0 ? exitCode : result;
    if (const int signalNumber = g_stopSignal.load(); signalNumber != 0) {
        std::fprintf(stderr, "tessel: stopped by %s\n", signalNumber == SIGINT ? "SIGINT" : "SIGTERM");
        code = EXIT_SIGNAL_BASE + signalNumber;
    }
    if (!threadsEnded) {
        std::fflush(nullptr); // the app's own files are written whole when saved
        ::_exit(code);
    }
    return code;
}

} // namespace tessel_run
