// The app's main program run end to end: the real binary, spawned with its own data root, keychain
// folder and output folder, on the real clock.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudServer.h"
#include "cloud/RunCloud.h"
#include "host/ui/Image.h"
#include "testsupport/Golden.h"
#include "testsupport/Paths.h"
#include "testsupport/Program.h"
#include "testsupport/TempDir.h"


namespace {

namespace fs = std::filesystem;

// A run is stopped after this long: the tour takes a few seconds.
constexpr int RUN_TIMEOUT_SECONDS = 180;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// "key=value key=value" as a map.
std::map<std::string, std::string> pairs(const std::string& line) {
    std::map<std::string, std::string> out;
    std::stringstream in(line);
    for (std::string word; in >> word;) {
        const size_t equals = word.find('=');
        if (equals != std::string::npos) out[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return out;
}

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts the app's program in `work` with `args`, the data root (`dataRoot`, else "data" inside
// `work`) and keychain folder inside `work`, and the settings file `settings` (none when empty);
// its output goes to the files "stdout" and "stderr" in `work`. Answers its process id, -1 when
// it could not be started.
pid_t startProgram(const std::string& work, const std::vector<std::string>& args, const std::string& settings = "",
                   const std::string& dataRoot = "") {
    auto env = testsupport::environmentWithout({"TESSEL_DATA_ROOT=", "TESSEL_KEYCHAIN_DIR=", "TESSEL_SETTINGS="});
    env.push_back("TESSEL_DATA_ROOT=" + (dataRoot.empty() ? work + "/data" : dataRoot));
    env.push_back("TESSEL_KEYCHAIN_DIR=" + work + "/keychain");
    if (!settings.empty()) env.push_back("TESSEL_SETTINGS=" + settings);
    std::vector<std::string> argv = {TESSEL_APP_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::startProgram(argv, env, work + "/stdout", work + "/stderr", work);
}

// Waits for the end of the program started in `work` and reads what it wrote.
ProgramRun finishProgram(const std::string& work, pid_t pid) {
    ProgramRun run;
    if (pid < 0) return run;
    run.exitCode = testsupport::waitForProgram(pid, RUN_TIMEOUT_SECONDS);
    run.out = readText(work + "/stdout");
    run.err = readText(work + "/stderr");
    return run;
}

// Runs the app's program as startProgram says, to its end.
ProgramRun runProgram(const std::string& work, const std::vector<std::string>& args, const std::string& settings = "",
                      const std::string& dataRoot = "") {
    return finishProgram(work, startProgram(work, args, settings, dataRoot));
}

// Every http(s) URL in `text` whose host is not 127.0.0.1.
std::vector<std::string> nonLoopbackUrls(const std::string& text) {
    std::vector<std::string> found;
    static const std::regex url(R"(https?://[^\s/\]\"]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), url); it != std::sregex_iterator(); ++it) {
        const std::string origin = it->str();
        const std::string host = origin.substr(origin.find("://") + 3);
        if (host.rfind("127.0.0.1:", 0) != 0) found.push_back(origin);
    }
    return found;
}

// A view of a dump: its class, its frame in window coordinates (scroll offsets aside) and whether
// it or a view around it is hidden.
struct DumpedView {
    size_t depth = 0;
    std::string className;
    double x = 0, y = 0, width = 0, height = 0;
    bool hidden = false;
    std::string rest;
};

std::vector<DumpedView> dumpedViews(const std::string& dump) {
    static const std::regex line(R"(( *)(\S+) frame=\(([^,]+),([^,]+),([^,]+),([^)]+)\)(.*))");
    std::vector<DumpedView> views;
    std::vector<DumpedView> around;
    for (const auto& text : lines(dump)) {
        std::smatch match;
        if (!std::regex_match(text, match, line)) continue;
        const size_t depth = match[1].length() / 2;
        around.resize(std::min(around.size(), depth));
        DumpedView view;
        view.depth = depth;
        view.className = match[2];
        view.x = std::stod(match[3]) + (around.empty() ? 0 : around.back().x);
        view.y = std::stod(match[4]) + (around.empty() ? 0 : around.back().y);
        view.width = std::stod(match[5]);
        view.height = std::stod(match[6]);
        view.rest = match[7];
        view.hidden = view.rest.find(" hidden") != std::string::npos || (!around.empty() && around.back().hidden);
        around.push_back(view);
        views.push_back(view);
    }
    return views;
}

// The colour at a point of a screenshot of scale 2, as 0xRRGGBB.
uint32_t colourAt(const host::ui::Bitmap& bitmap, double x, double y) {
    const size_t at = (static_cast<size_t>(y * 2) * static_cast<size_t>(bitmap.width) + static_cast<size_t>(x * 2)) * 4;
    return (uint32_t{bitmap.rgba[at]} << 16) | (uint32_t{bitmap.rgba[at + 1]} << 8) | bitmap.rgba[at + 2];
}

::testing::AssertionResult closeTo(uint32_t actual, uint32_t expected) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 24) {
            char text[64];
            std::snprintf(text, sizeof text, "#%06X is not near #%06X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// The tour, run once for every test that reads its output, against a stand-in of the test's own
// (the program's run file and catalogue), whose record of requests the tests read.
class TourTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_work = std::make_unique<testsupport::TempDir>();
        cloud::RunCloudOptions options;
        options.runFile = testsupport::sourceFilePath(__FILE__).parent_path().string() + "/../run-cloud.json";
        options.catalogueDirectory = testsupport::buildPath("tools/cloud/catalogue");
        std::string error;
        s_cloud = cloud::RunCloud::start(options, error);
        ASSERT_TRUE(s_cloud) << error;
        s_work->write("settings.json", "{\"productionBaseUrl\": \"" + s_cloud->baseUrl() +
                                           "\", \"clientSecret\": \"" + s_cloud->clientSecret() + "\"}");
        fs::permissions(s_work->file("settings.json"), fs::perms::owner_read | fs::perms::owner_write);
        s_run = std::make_unique<ProgramRun>(
            runProgram(s_work->path(), {"--out", s_work->file("out")}, s_work->file("settings.json")));
    }
    static void TearDownTestSuite() {
        s_run.reset();
        s_cloud.reset();
        s_work.reset();
    }
    // The requests the stand-in answered whose path ends with `tail`, as "<path>?<query> <status>".
    static std::vector<std::string> requests(const std::string& tail) {
        std::vector<std::string> found;
        for (const auto& request : s_cloud->server().requests()) {
            if (request.path.ends_with(tail)) {
                found.push_back(request.path + "?" + request.query + " " + std::to_string(request.status));
            }
        }
        return found;
    }

    static std::string out(const std::string& name) { return s_work->file("out/" + name); }
    // The snapshot names of the tour, in order.
    static std::vector<std::string> snaps() {
        std::vector<std::string> names;
        for (const auto& line : lines(readText(testsupport::sourceFilePath(__FILE__).parent_path().string() +
                                              "/../tour.txt"))) {
            if (line.rfind("snap ", 0) == 0) names.push_back(line.substr(5, line.size() - 5 - 4));
        }
        return names;
    }
    static std::string summary(const std::string& snap) {
        auto text = lines(readText(out(snap + ".txt")));
        return text.empty() ? "" : text.front();
    }

    static std::unique_ptr<testsupport::TempDir> s_work;
    static std::unique_ptr<cloud::RunCloud> s_cloud;
    static std::unique_ptr<ProgramRun> s_run;
};

std::unique_ptr<testsupport::TempDir> TourTest::s_work;
std::unique_ptr<cloud::RunCloud> TourTest::s_cloud;
std::unique_ptr<ProgramRun> TourTest::s_run;

TEST_F(TourTest, EndsWellWithAScreenshotAndASummaryPerStep) {
    ASSERT_EQ(s_run->exitCode, 0) << s_run->out << s_run->err.substr(0, 4000);
    ASSERT_FALSE(snaps().empty());
    for (const auto& snap : snaps()) {
        SCOPED_TRACE(snap);
        host::ui::Bitmap bitmap;
        std::string error;
        ASSERT_TRUE(host::ui::decodePng(readText(out(snap + ".png")), bitmap, error)) << error;
        const auto summaryPairs = pairs(summary(snap));
        ASSERT_EQ(summaryPairs.size(), 9u) << summary(snap);
        const bool landscape = summaryPairs.at("orientation") == "3" || summaryPairs.at("orientation") == "4";
        EXPECT_EQ(bitmap.width, landscape ? 1334 : 750);
        EXPECT_EQ(bitmap.height, landscape ? 750 : 1334);
        EXPECT_GT(lines(readText(out(snap + ".txt"))).size(), 10u);
    }
}

TEST_F(TourTest, PrintsAProgressLinePerScriptLineThenTheFolder) {
    const auto printed = lines(s_run->out);
    static const std::regex progress(R"((\d+\.\d{3}) s  line (\d+): (.*))");
    std::vector<std::string> ran;
    double previous = 0;
    ASSERT_FALSE(printed.empty());
    for (const auto& line : std::vector<std::string>(printed.begin(), printed.end() - 1)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, progress)) << "not a progress line: " << line;
        EXPECT_GE(std::stod(match[1]), previous) << line;
        previous = std::stod(match[1]);
        ran.push_back(match[3]);
    }
    std::vector<std::string> script;
    for (const auto& line : lines(readText(testsupport::sourceFilePath(__FILE__).parent_path().string() + "/../tour.txt"))) {
        if (!line.empty() && line.rfind("//", 0) != 0) script.push_back(line);
    }
    EXPECT_EQ(ran, script);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back(), "screenshots: " + s_work->file("out"));
    // The SDK's lines go to standard error only.
    EXPECT_EQ(s_run->out.find("[INFO]"), std::string::npos);
    EXPECT_NE(s_run->err.find("[INFO]"), std::string::npos);
}

TEST_F(TourTest, SummariesHoldTheExpectedPairs) {
    const auto expected =
        lines(readText(testsupport::sourceFilePath(__FILE__).parent_path().string() + "/tour-expected.txt"));
    ASSERT_FALSE(expected.empty());
    for (const auto& line : expected) {
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        const std::string snap = line.substr(0, line.find(' '));
        SCOPED_TRACE(snap);
        const auto actual = pairs(summary(snap));
        for (const auto& [key, value] : pairs(line)) {
            ASSERT_TRUE(actual.count(key)) << key;
            const std::string alternatives = "|" + value + "|";
            EXPECT_NE(alternatives.find("|" + actual.at(key) + "|"), std::string::npos)
                << key << "=" << value << " in " << summary(snap);
        }
    }
}

TEST_F(TourTest, EveryRequestStaysOnLoopback) {
    EXPECT_NE(s_run->err.find("http://127.0.0.1:"), std::string::npos);
    EXPECT_EQ(nonLoopbackUrls(s_run->err), std::vector<std::string>{});
    EXPECT_EQ(nonLoopbackUrls(s_run->out), std::vector<std::string>{});
}

TEST_F(TourTest, PicturesShowTheSponsorsBarAndTheChannelsTiles) {
    // The featured channel's bar colour under the headings, and on the channel page a tile's
    // picture in the colour of the banner's channel (the catalogue draws each picture in it).
    constexpr uint32_t FEATURED_BAR = 0xB8401F;
    constexpr uint32_t ROCKET = 0x2B59C3;
    host::ui::Bitmap featured, channel;
    std::string error;
    ASSERT_TRUE(host::ui::decodePng(readText(out("02-featured.png")), featured, error)) << error;
    ASSERT_TRUE(host::ui::decodePng(readText(out("06-channel.png")), channel, error)) << error;

    const auto featuredViews = dumpedViews(readText(out("02-featured.txt")));
    auto bar = std::find_if(featuredViews.begin(), featuredViews.end(),
                            [](const DumpedView& v) { return v.className == "CHTitleBarView" && !v.hidden; });
    ASSERT_NE(bar, featuredViews.end());
    EXPECT_TRUE(closeTo(colourAt(featured, bar->x + 3, bar->y + bar->height / 2), FEATURED_BAR));

    // The first tile of the channel page that shows its picture (the page's first video): the page
    // is the view two levels above its back button.
    const auto channelViews = dumpedViews(readText(out("06-channel.txt")));
    size_t back = 0;
    while (back < channelViews.size() && channelViews[back].rest.find("id=channel_back_button") == std::string::npos) ++back;
    ASSERT_LT(back, channelViews.size());
    size_t page = back;
    while (page > 0 && channelViews[page].depth + 2 != channelViews[back].depth) --page;
    const DumpedView* tile = nullptr;
    for (size_t i = page; i + 2 < back && !tile; ++i) {
        const auto& picture = channelViews[i + 1];
        const auto& comingSoon = channelViews[i + 2];
        if (channelViews[i].className == "CHCollectionViewCell" && picture.className == "ImageView" && !picture.hidden &&
            comingSoon.className == "CHComingSoonView" && comingSoon.hidden) {
            tile = &picture;
        }
    }
    ASSERT_TRUE(tile);
    EXPECT_TRUE(closeTo(colourAt(channel, tile->x + 3, tile->y + 3), ROCKET)) << tile->x << "," << tile->y;
}

TEST_F(TourTest, TheServiceSawTheBannersPixelsAndTheRecommendationsRequest) {
    // An impression at the banner's first load (and at each later visit of the page while it
    // shows), one click for Watch now.
    const auto pixels = requests("/pixel/banner/banner-rocket");
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels.front(), "/pixel/banner/banner-rocket?event=impression 204");
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), "/pixel/banner/banner-rocket?event=click 204"), 1);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), "/pixel/banner/banner-rocket?event=impression 204") + 1,
              static_cast<long>(pixels.size()));
    EXPECT_EQ(requests("/recommendations/videos/v-rocket-2/select"),
              std::vector<std::string>{"/channel/2/apps/Zibbstv/zibbstv/recommendations/videos/v-rocket-2/select? 200"});
}

TEST_F(TourTest, AdsCoverThePlayerAndTheRecommendationsFillTwoColumns) {
    host::ui::Bitmap preroll, recommended, linked;
    std::string error;
    ASSERT_TRUE(host::ui::decodePng(readText(out("13-preroll.png")), preroll, error)) << error;
    ASSERT_TRUE(host::ui::decodePng(readText(out("17-recommended.png")), recommended, error)) << error;
    ASSERT_TRUE(host::ui::decodePng(readText(out("19-linked.png")), linked, error)) << error;

    // The pre-roll's screen lies over the player, with its overlay's skip button at the top right
    // (the white cross at its centre); nothing of the player shows through it.
    const auto prerollViews = dumpedViews(readText(out("13-preroll.txt")));
    auto ad = std::find_if(prerollViews.begin(), prerollViews.end(),
                           [](const DumpedView& v) { return v.className == "VTRVideoPlayerView" && !v.hidden; });
    ASSERT_NE(ad, prerollViews.end());
    EXPECT_EQ(ad->width, 667);
    EXPECT_EQ(ad->height, 375);
    EXPECT_TRUE(closeTo(colourAt(preroll, 667 - 35 + 12, 15 + 12), 0xFFFFFF));
    const uint32_t surface = colourAt(preroll, 5, 5);
    for (auto [x, y] : {std::pair{28.0, 17.0}, std::pair{100.0, 360.0}, std::pair{400.0, 60.0}}) {
        EXPECT_TRUE(closeTo(colourAt(preroll, x, y), surface)) << x << "," << y;
    }

    // Four recommended tiles, two by two, each with its picture in its channel's colour.
    const auto views = dumpedViews(readText(out("17-recommended.txt")));
    auto heading = std::find_if(views.begin(), views.end(), [](const DumpedView& v) {
        return v.className == "Label" && v.rest.find("text=\"Watch next\"") != std::string::npos;
    });
    ASSERT_NE(heading, views.end());
    EXPECT_FALSE(heading->hidden);
    std::vector<DumpedView> tiles;
    for (auto it = heading + 1; it != views.end() && it->depth >= heading->depth; ++it) {
        if (it->className == "CHCollectionViewCell" && !it->hidden) tiles.push_back(*it);
    }
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0].y, tiles[1].y);
    EXPECT_EQ(tiles[2].y, tiles[3].y);
    EXPECT_LT(tiles[0].x, tiles[1].x);
    EXPECT_TRUE(closeTo(colourAt(recommended, tiles[0].x + 6, tiles[0].y + 6), 0x2B59C3));

    // The linked episode plays on screen: the player's bar across the top, not the page under it.
    const auto linkedViews = dumpedViews(readText(out("19-linked.txt")));
    auto player = std::find_if(linkedViews.begin(), linkedViews.end(),
                               [](const DumpedView& v) { return v.className == "CHVideoPlayerView"; });
    ASSERT_NE(player, linkedViews.end());
    EXPECT_FALSE(player->hidden);
}

TEST_F(TourTest, AGrownUpTurnsTheYearWheelBackByDragsAndTurnsTheRemindersOn) {
    // The birth date starts at today's; the drags turn the year wheel back fifteen years (its
    // middle row: the third column's label at the wheel's middle), the month and day stay.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    const int year = today.tm_year + 1900;
    auto middleRow = [](const std::string& snap) {
        std::vector<std::string> titles;
        const auto views = dumpedViews(readText(out(snap + ".txt")));
        auto wheels = std::find_if(views.begin(), views.end(), [](const DumpedView& v) { return v.className == "PickerView"; });
        if (wheels == views.end()) return titles;
        const double middle = wheels->y + wheels->height / 2;
        for (auto it = wheels + 1; it != views.end() && it->depth > wheels->depth; ++it) {
            const size_t quote = it->rest.find("text=\"");
            if (it->y < middle && it->y + it->height > middle && quote != std::string::npos) {
                titles.push_back(it->rest.substr(quote + 6, it->rest.find('"', quote + 6) - quote - 6));
            }
        }
        return titles;
    };
    const auto before = middleRow("08-birth-date");
    const auto after = middleRow("10-grown-up");
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(before[2], std::to_string(year));
    EXPECT_EQ(after[2], std::to_string(year - 15));
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);

    // Then the confirmation, and the channel page with its switch on, drawn in its on colour.
    EXPECT_NE(readText(out("11-all-set.txt")).find("text=\"All set!\""), std::string::npos);
    host::ui::Bitmap on;
    std::string error;
    ASSERT_TRUE(host::ui::decodePng(readText(out("12-reminder-on.png")), on, error)) << error;
    const auto views = dumpedViews(readText(out("12-reminder-on.txt")));
    auto toggle = std::find_if(views.begin(), views.end(), [](const DumpedView& v) {
        return v.rest.find("id=recieve_notification_switch") != std::string::npos;
    });
    ASSERT_NE(toggle, views.end());
    EXPECT_FALSE(toggle->hidden);
    EXPECT_NE(toggle->rest.find("text=\"on\""), std::string::npos) << toggle->rest;
    EXPECT_TRUE(closeTo(colourAt(on, toggle->x + 10, toggle->y + toggle->height / 2), 0x00AB01));

    // The channel is subscribed: its next episode's reminder is scheduled.
    const std::string scheduled = readText(s_work->file("data/AppData/LocalNotifications.json"));
    EXPECT_NE(scheduled.find("\"tessel://video/v-rocket-"), std::string::npos) << scheduled;
}

class RunTest : public ::testing::Test {
protected:
    testsupport::TempDir work;
};

TEST_F(RunTest, BadOrFailedLineEndsWithItsNumber) {
    const struct {
        const char* script;
        const char* message;
        bool snapped; // whether the first line ran
    } cases[] = {
        {"snap first.png\n\nfly away\n", "tessel: line 3: ", false},
        {"snap first.png\nwaitfor state=99 0.5\n", "tessel: line 2: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        fs::remove_all(work.file("out"));
        work.write("script.txt", c.script);
        const ProgramRun run = runProgram(work.path(), {"--script", work.file("script.txt"), "--out", work.file("out")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 2000);
        EXPECT_EQ(fs::exists(work.file("out/first.png")), c.snapped);
        EXPECT_NE(run.out.find("screenshots: " + work.file("out")), std::string::npos);
    }
}

TEST_F(RunTest, LinkOpenedInTheBackgroundPlaysItsVideoOnReturn) {
    work.write("script.txt", "waitfor loading=off 30\nbackground\nopenurl tessel://video/v-meadow-2\nforeground\n"
                             "waitfor player=v-meadow-2 30\nwaitfor text=\"00:01\" 30\nsnap linked.png\n");
    const ProgramRun run = runProgram(work.path(), {"--script", work.file("script.txt"), "--out", work.file("out")});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err.substr(0, 4000);
    const auto summary = pairs(lines(readText(work.file("out/linked.txt"))).front());
    EXPECT_EQ(summary.at("state"), "5");
    EXPECT_EQ(summary.at("player"), "v-meadow-2");
    // A second into the episode: started, or playing unless a tick landed on exactly 200 ms.
    const std::string playback = summary.at("playback");
    EXPECT_TRUE(playback == "1" || playback == "2") << playback;
}

TEST_F(RunTest, SetUpFailuresEndWithTwo) {
    work.write("file", "");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--script", work.file("missing.txt")}, "cannot read the script"},
        {{"--out", work.file("file/out")}, "cannot make the output folder"},
        {{"--frames"}, "tessel: unknown argument \"--frames\"\nusage: tessel"},
        {{"--out"}, "tessel: --out needs a value\nusage: tessel"},
        {{"--device", "watch"}, "tessel: unknown device \"watch\"\nusage: tessel"},
        {{"--device", "Tablet"}, "tessel: unknown device \"Tablet\"\nusage: tessel"},
        {{"--device"}, "tessel: --device needs a value\nusage: tessel"},
        // A huge value is echoed by its first 200 bytes, control characters escaped.
        {{"--device", std::string(100000, 'x')},
         "tessel: unknown device \"" + std::string(200, 'x') + "...\"\nusage: tessel"},
        {{"--device", "\x1b[2Jwatch\n"}, "tessel: unknown device \"\\x1b[2Jwatch\\n\"\nusage: tessel"},
        {{"--script", work.file(std::string(100000, 's'))},
         "tessel: cannot read the script " + work.file(std::string(200 - work.file("").size(), 's')) + "...: "},
        {{"--out", work.file("file/" + std::string(100000, 'o'))},
         "tessel: cannot make the output folder " + work.file("file/" + std::string(200 - work.file("file/").size(), 'o')) +
             "...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramRun run = runProgram(work.path(), c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 2000);
        EXPECT_LT(run.err.size(), 1000u);
    }
    // A folder as the script: it opens, but holds no script.
    ProgramRun run = runProgram(work.path(), {"--script", work.path()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("tessel: cannot read the script " + work.path() + ": Is a directory"), std::string::npos)
        << run.err.substr(0, 2000);
    // A data root that cannot hold the app's folders: a file, a device, a path that cannot be made.
    for (const std::string& root : {work.file("file"), std::string("/dev/null"), work.file("file/data")}) {
        SCOPED_TRACE(root);
        run = runProgram(work.path(), {"--out", work.file("out")}, "", root);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("tessel: cannot use the data root " + root + ": " + root + "/AppData: "),
                  std::string::npos)
            << run.err.substr(0, 2000);
        EXPECT_EQ(run.out, "");
    }
    // A huge one is echoed by its first 200 bytes, each time.
    const std::string hugeRoot = work.file("file/" + std::string(100000, 'r'));
    run = runProgram(work.path(), {"--out", work.file("out")}, "", hugeRoot);
    EXPECT_EQ(run.exitCode, 2);
    const std::string cutRoot = hugeRoot.substr(0, 200) + "...";
    EXPECT_NE(run.err.find("tessel: cannot use the data root " + cutRoot + ": " + cutRoot + ": "), std::string::npos)
        << run.err.substr(0, 2000);
    EXPECT_LT(run.err.size(), 1000u);
    EXPECT_TRUE(fs::is_regular_file(work.file("file")));
    // No default output folder was made for a run that never started.
    for (const auto& entry : fs::directory_iterator(work.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("tessel-run-", 0), std::string::npos);
    }
}

TEST_F(RunTest, DefaultOutputFolderIsNewAndDated) {
    work.write("script.txt", "snap only.png\n");
    const ProgramRun run = runProgram(work.path(), {"--script", work.file("script.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(work.path())) {
        if (entry.is_directory() && entry.path().filename().string().rfind("tessel-run-", 0) == 0) {
            folders.push_back(entry.path().filename().string());
        }
    }
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(std::regex_match(folders[0], std::regex(R"(tessel-run-\d{8}-\d{6})"))) << folders[0];
    EXPECT_TRUE(fs::exists(work.file(folders[0] + "/only.png")));
    EXPECT_TRUE(fs::exists(work.file(folders[0] + "/only.txt")));
    EXPECT_NE(run.out.find("screenshots: " + folders[0] + "\n"), std::string::npos);
}

TEST_F(RunTest, TabletRunIsLandscapeWithTheTabletsLayouts) {
    // The tablet refuses portrait; its headings are spread over the whole width (the TV guide's
    // at the left, the channels' right of the middle).
    work.write("script.txt", "waitfor loading=off 30\nrotate portrait\nexpect orientation=3\n"
                             "tap 68,88\nwaitfor state=1\nwait 0.5\nsnap tvguide.png\n"
                             "tap 660,88\nwaitfor state=3\nwait 0.5\nsnap channels.png\n"
                             "background\nopenurl tessel://video/v-meadow-2\nforeground\n"
                             "waitfor player=v-meadow-2 30\nsnap player.png\n");
    const ProgramRun run = runProgram(work.path(), {"--device", "tablet", "--script", work.file("script.txt"), "--out",
                                                    work.file("out")});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err.substr(0, 4000);
    for (const std::string snap : {"tvguide", "channels", "player"}) {
        SCOPED_TRACE(snap);
        host::ui::Bitmap bitmap;
        std::string error;
        ASSERT_TRUE(host::ui::decodePng(readText(work.file("out/" + snap + ".png")), bitmap, error)) << error;
        EXPECT_EQ(bitmap.width, 2048);
        EXPECT_EQ(bitmap.height, 1536);
        EXPECT_EQ(pairs(lines(readText(work.file("out/" + snap + ".txt"))).front()).at("orientation"), "3");
    }
    auto visible = [](const std::vector<DumpedView>& views, const std::string& className) {
        std::vector<DumpedView> found;
        std::copy_if(views.begin(), views.end(), std::back_inserter(found),
                     [&className](const DumpedView& v) { return v.className == className && !v.hidden; });
        return found;
    };

    // The guide: seven day columns under a row of weekday names, a tile centred in its column;
    // the week switch floats 10 points above the bottom edge, in the middle.
    const auto guide = dumpedViews(readText(work.file("out/tvguide.txt")));
    const auto days = visible(guide, "CHTVGuideHeaderCellView");
    ASSERT_EQ(days.size(), 7u);
    for (const auto& day : days) EXPECT_EQ(std::pair(day.width, day.height), std::pair(146.0, 46.0));
    auto background = std::find_if(guide.begin(), guide.end(), [](const DumpedView& v) {
        return v.className == "CHTVGuideCollectionBackground" && !v.hidden;
    });
    ASSERT_NE(background, guide.end());
    size_t tiles = 0;
    for (auto it = background + 1; it != guide.end() && it->depth > background->depth; ++it) {
        if (it->className != "CHCollectionViewCell" || it->hidden) continue;
        ++tiles;
        EXPECT_NEAR(it->width, 126.29, 0.01);
        EXPECT_NEAR(it->height, 166.98, 0.01);
        const double column = 1024.0 / 7;
        EXPECT_NEAR(std::fmod(it->x - 10 + column / 2, column), column / 2, 0.01) << it->x;
    }
    EXPECT_GE(tiles, 7u);
    auto weekSwitch = std::find_if(guide.begin(), guide.end(), [](const DumpedView& v) {
        return v.rest.find("id=tv_guide_next_week") != std::string::npos;
    });
    ASSERT_NE(weekSwitch, guide.end());
    EXPECT_FALSE(weekSwitch->hidden);
    EXPECT_EQ(weekSwitch->height, 43);
    EXPECT_NEAR(weekSwitch->x + weekSwitch->width / 2, 512, 0.01);
    EXPECT_NEAR(weekSwitch->y + weekSwitch->height, 768 - 10, 0.01);

    // The channels page: five title cards a row, 26 points apart.
    const auto channelCards = visible(dumpedViews(readText(work.file("out/channels.txt"))), "CHCollectionViewCell");
    auto card = std::find_if(channelCards.begin(), channelCards.end(),
                             [](const DumpedView& v) { return v.width == 173; });
    ASSERT_NE(card, channelCards.end());
    EXPECT_NEAR(card->height, 173.0 * 119 / 90, 0.01);

    // The player fills the landscape screen.
    const auto player = visible(dumpedViews(readText(work.file("out/player.txt"))), "CHVideoPlayerView");
    ASSERT_EQ(player.size(), 1u);
    EXPECT_EQ(std::pair(player[0].width, player[0].height), std::pair(1024.0, 768.0));
}

TEST_F(RunTest, NamedCloudIsUsedInsteadOfAStandIn) {
    // The test's own cloud, as a deployment would name it.
    std::string error;
    cloud::RunCloudOptions options;
    options.runFile = testsupport::sourceFilePath(__FILE__).parent_path().string() + "/../run-cloud.json";
    options.catalogueDirectory = testsupport::buildPath("tools/cloud/catalogue");
    auto cloud = cloud::RunCloud::start(options, error);
    ASSERT_TRUE(cloud) << error;
    work.write("settings.json", "{\"productionBaseUrl\": \"" + cloud->baseUrl() + "\", \"clientSecret\": \"" +
                                    cloud->clientSecret() + "\"}");
    fs::permissions(work.file("settings.json"), fs::perms::owner_read | fs::perms::owner_write);
    work.write("script.txt", "waitfor loading=off 30\n");

    const ProgramRun run = runProgram(work.path(), {"--script", work.file("script.txt"), "--out", work.file("out")},
                               work.file("settings.json"));
    EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
    // Signed in there and loaded the channels from there, and every request went there.
    bool signedIn = false, channels = false;
    for (const auto& request : cloud->server().requests()) {
        if (request.path == "/session/1/apps/Zibbstv/sessions" && request.status == 200) signedIn = true;
        if (request.path.ends_with("/channels/select") && request.status == 200) channels = true;
    }
    EXPECT_TRUE(signedIn);
    EXPECT_TRUE(channels);
    static const std::regex url(R"(https?://[^\s/\]\"]+)");
    for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), url); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(it->str() == cloud->baseUrl() || it->str() == cloud->server().outsideBaseUrl()) << it->str();
    }
    EXPECT_EQ(run.err.find(cloud->clientSecret()), std::string::npos);
    EXPECT_EQ(run.out.find(cloud->clientSecret()), std::string::npos);
}

// A stop the user asks for ends the run as the end of its script does: what was just watched is
// saved, and is in the history on the next launch.
TEST_F(RunTest, ARunStoppedBySigtermEndsAsAScriptDoesAndKeepsWhatWasWatched) {
    work.write("watch.txt", "waitfor loading=off 30\nbackground\nopenurl tessel://video/v-meadow-2\nforeground\n"
                            "waitfor player=v-meadow-2 30\nwaitfor text=\"00:01\" 30\n"
                            "waitfor the end of the run 3600\nsnap never.png\n");
    const pid_t pid = startProgram(work.path(), {"--script", work.file("watch.txt"), "--out", work.file("out")});
    ASSERT_GT(pid, 0);
    // The episode has played a second: the stop comes while the program waits on line 7 (or at
    // once, should the program have ended before).
    auto ended = [pid] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_TIMEOUT_SECONDS);
    while (readText(work.file("stdout")).find(" line 6: ") == std::string::npos && !ended() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGTERM);
    const ProgramRun stopped = finishProgram(work.path(), pid);
    ASSERT_EQ(stopped.exitCode, 128 + SIGTERM) << stopped.out << stopped.err.substr(0, 4000);
    EXPECT_NE(stopped.out.find(" line 6: "), std::string::npos) << stopped.out;
    EXPECT_NE(stopped.err.find("tessel: line 7: interrupted\n"), std::string::npos) << stopped.err.substr(0, 4000);
    EXPECT_NE(stopped.err.find("tessel: stopped by SIGTERM\n"), std::string::npos);
    EXPECT_EQ(stopped.err.find("left behind"), std::string::npos) << stopped.err.substr(0, 4000);
    EXPECT_NE(stopped.out.find("screenshots: " + work.file("out")), std::string::npos);
    EXPECT_FALSE(fs::exists(work.file("out/never.png")));

    // The next launch, on the same data: My Videos holds the episode (its hint for an empty
    // history hidden), and its Play all plays it.
    work.write("history.txt", "waitfor loading=off 30\nbackground\nopenurl tessel://history\nforeground\n"
                              "waitfor state=4 page=4 30\nwait 0.5\nsnap history.png\n"
                              "tap #play_all_button\nwaitfor player=v-meadow-2 30\n");
    const ProgramRun next = runProgram(work.path(), {"--script", work.file("history.txt"), "--out", work.file("out")});
    ASSERT_EQ(next.exitCode, 0) << next.out << next.err.substr(0, 4000);
    const auto views = dumpedViews(readText(work.file("out/history.txt")));
    auto hint = std::find_if(views.begin(), views.end(), [](const DumpedView& v) {
        return v.rest.find("id=my_history_first_time") != std::string::npos;
    });
    ASSERT_NE(hint, views.end());
    EXPECT_TRUE(hint->hidden);
}

// A loopback port that nothing listens on: connections to it are refused.
int refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Every name in the folder `path` (none when it is missing).
std::vector<std::string> namesIn(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path, error)) names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(RunTest, AnUnreachableCloudEndsWithTheFailedLineAndLeavesNothingHalfWritten) {
    const int port = refusedPort();
    ASSERT_GT(port, 0);
    work.write("settings.json", "{\"productionBaseUrl\": \"http://127.0.0.1:" + std::to_string(port) +
                                    "\", \"clientSecret\": \"0123456789abcdef\"}");
    // The first step of the tour, which waits for the channels.
    work.write("script.txt", "snap first.png\nwaitfor loading=off 2\n");
    constexpr int RUNS = 4;
    for (int i = 0; i < RUNS; ++i) {
        SCOPED_TRACE(i);
        const ProgramRun run = runProgram(work.path(), {"--script", work.file("script.txt"), "--out", work.file("out")},
                                          work.file("settings.json"));
        EXPECT_EQ(run.exitCode, 1) << run.err.substr(0, 4000);
        EXPECT_NE(run.err.find("tessel: line 2: \"loading=off\" not seen within 2 s"), std::string::npos);
        EXPECT_EQ(run.err.find("ERROR: AddressSanitizer"), std::string::npos) << run.err.substr(0, 4000);
        for (const auto& name : namesIn(work.file("data/AppData"))) {
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
        }
    }
    // What the runs logged while offline is stored for the next run to send.
    EXPECT_TRUE(fs::is_regular_file(work.file("data/AppData/kcs_analog.pb")));
}

// A first launch finds no stored files: nothing of that is an error.
TEST_F(RunTest, AFirstRunLogsNoError) {
    work.write("script.txt", "waitfor loading=off 30\n");
    const ProgramRun run = runProgram(work.path(), {"--script", work.file("script.txt"), "--out", work.file("out")});
    ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 4000);
    for (const auto& line : lines(run.err)) EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
    EXPECT_TRUE(fs::is_regular_file(work.file("data/AppData/tessel.registry")));
}

// A cloud that takes the login and never answers it: the run still ends at once with the failed
// line, every thread joined, while the login is still unanswered.
TEST_F(RunTest, ACloudThatNeverAnswersTheLoginStillEndsTheRunWithTheFailedLine) {
    const std::string login = "/session/1/apps/Zibbstv/sessions";
    cloud::CloudServer cloud;
    ASSERT_TRUE(cloud.start());
    cloud.hold(login);
    work.write("settings.json",
               "{\"productionBaseUrl\": \"" + cloud.baseUrl() + "\", \"clientSecret\": \"0123456789abcdef\"}");
    work.write("script.txt", "waitfor loading=off 2\n");
    const ProgramRun run = runProgram(work.path(), {"--script", work.file("script.txt"), "--out", work.file("out")},
                                      work.file("settings.json"));
    EXPECT_EQ(run.exitCode, 1) << run.err.substr(0, 4000);
    EXPECT_NE(run.err.find("tessel: line 1: \"loading=off\" not seen within 2 s"), std::string::npos);
    EXPECT_EQ(run.err.find("left behind"), std::string::npos) << run.err.substr(0, 4000);
    const auto requests = cloud.requests(login);
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) EXPECT_EQ(request.status, 0) << "answered before the run ended";
}

TEST_F(RunTest, AStartRemovesTheTemporaryFilesOfEndedRunsAndHearsTheRegistryFromTheStart) {
    // A registry that does not decrypt (the run replaces it) and the leftovers of a killed run.
    fs::create_directories(work.file("data/AppData"));
    work.write("data/AppData/tessel.registry", std::string(64, 'x'));
    const std::vector<std::string> leftovers = {"kcs_analog.pb.999999999-0123456789abcdef.tmp",
                                                "tessel.registry.999999999-fedcba9876543210.tmp"};
    for (const auto& name : leftovers) work.write("data/AppData/" + name, "half");
    work.write("script.txt", "snap only.png\n");
    const ProgramRun run = runProgram(work.path(), {"--script", work.file("script.txt"), "--out", work.file("out")});
    ASSERT_EQ(run.exitCode, 0) << run.err.substr(0, 4000);
    EXPECT_NE(run.err.find("[ERROR]: Decrypting Registry failed"), std::string::npos) << run.err.substr(0, 4000);
    for (const auto& name : namesIn(work.file("data/AppData"))) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

TEST_F(RunTest, DamagedStoredFilesAreReportedAndLeftAlone) {
    // A settings file that is named but broken: one ERROR, never its text; a FIFO named like the
    // registry: no wait for a writer, and the FIFO stays.
    work.write("settings.json", "{\"registryKey\": \"00");
    fs::create_directories(work.file("data/AppData"));
    ASSERT_EQ(mkfifo(work.file("data/AppData/tessel.registry").c_str(), 0600), 0);
    // User defaults that cannot be read: reported, and never saved over.
    ASSERT_EQ(mkfifo(work.file("data/AppData/UserDefaults.json").c_str(), 0600), 0);
    work.write("script.txt", "snap only.png\n");
    const ProgramRun run = runProgram(work.path(), {"--script", work.file("script.txt"), "--out", work.file("out")},
                                      work.file("settings.json"));
    EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
    size_t reports = 0;
    for (const auto& line : lines(run.err)) {
        if (line.rfind("[ERROR] (Settings): Running without the deployment settings", 0) == 0) ++reports;
    }
    EXPECT_EQ(reports, 1u) << run.err.substr(0, 4000);
    EXPECT_EQ(run.err.find("\"registryKey\": \"00"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(work.file("data/AppData/tessel.registry")));
    EXPECT_TRUE(fs::is_fifo(work.file("data/AppData/UserDefaults.json")));
    EXPECT_NE(run.err.find("[ERROR] (CHModel): User defaults: " + work.file("data/AppData/UserDefaults.json") +
                           " cannot be read"),
              std::string::npos)
        << run.err.substr(0, 4000);
}

} // namespace
