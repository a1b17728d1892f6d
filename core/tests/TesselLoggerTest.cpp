/*
 * Tests TesselLogger, which turns each log record into one line of the form "[LEVEL] (tag):
 * message\n" and hands that line to the plain function registered with core::setLogCallback. The
 * callbacks are free functions, so they copy each line into the global vectors under g_linesMutex,
 * and the fixture reads them through copies taken under the same lock. SetUp and TearDown empty
 * both vectors, and TearDown also unregisters the callback, so one test's lines never reach the
 * next. The cases cover formatting, growth of the line buffer, having no callback, replacing the
 * callback, logging from inside a callback, and logging from several threads at once.
 */
#include "core/TesselLogger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Core.h"
#include "lang/Log.h"

namespace kcs {
namespace {

// What the callbacks received. The callbacks are plain functions, so the lines live here.
std::mutex g_linesMutex;
std::vector<std::string> g_first;  // guarded by g_linesMutex
std::vector<std::string> g_second; // guarded by g_linesMutex

// Copies the line under the lock, because the threaded test calls this from four threads at once;
// the returned 0 is ignored by every test here.
int firstCallback(char* line) {
    std::lock_guard lock(g_linesMutex);
    g_first.emplace_back(line);
    return 0;
}
int secondCallback(char* line) {
    std::lock_guard lock(g_linesMutex);
    g_second.emplace_back(line);
    return 0;
}

// Logs once more from inside the callback, then checks its own line is still whole.
int reenteringCallback(char* line) {
    // Copies the text before logging again, so the check below can tell whether the nested log
    // changed what `line` points at.
    const std::string before = line;
    // Only the outer line contains "outer", so the inner line does not log again; its 500
    // characters make it longer than the 300-character outer line, so formatting it needs more
    // room while the outer line is still being read.
    if (before.find("outer") != std::string::npos) LANG_LOG("Inner", lang::log::INFO, "%s", std::string(500, 'i').c_str());
    firstCallback(line);
    EXPECT_EQ(std::string(line), before);
    return 0;
}

class TesselLoggerTest : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override {
        // Unregisters before clearing, so a log from a later test cannot land in these vectors.
        core::setLogCallback(nullptr);
        clear();
    }
    static void clear() {
        std::lock_guard lock(g_linesMutex);
        g_first.clear();
        g_second.clear();
    }
    static std::vector<std::string> first() {
        std::lock_guard lock(g_linesMutex);
        return g_first;
    }
    static std::vector<std::string> second() {
        std::lock_guard lock(g_linesMutex);
        return g_second;
    }
    // The file defaults to this source; passing nullptr selects the bare form, which prints only
    // the message and a newline.
    static lang::log::Record record(int level, const std::string& tag, const std::string& message,
                                    const char* file = __FILE__) {
        lang::log::Record r;
        r.file = file;
        r.level = level;
        r.tag = tag;
        r.message = message;
        return r;
    }
};

TEST_F(TesselLoggerTest, EachRecordBecomesOneLineOfItsForm) {
    core::setLogCallback(firstCallback);
    TesselLogger logger;
    const struct {
        lang::log::Record record;
        std::string line;
    } cases[] = {
        {record(lang::log::INFO, "Ads/Manager", "ready"), "[INFO] (Ads/Manager): ready\n"},
        {record(lang::log::ERROR, "", "x"), "[ERROR]: x\n"},
        {record(9, "Tag", "odd level"), "[UNKNOWN] (Tag): odd level\n"},
        {record(-1, "", "negative level"), "[UNKNOWN]: negative level\n"},
        {record(lang::log::DEBUG, "Tag", "no file", nullptr), "no file\n"},
        {record(lang::log::AUDIT, "", "", nullptr), "\n"},
        {record(lang::log::VERBOSE, "Tag", "100% %s %n"), "[VERBOSE] (Tag): 100% %s %n\n"},
    };
    // Empty tags drop the "(tag)" part, levels 9 and -1 print UNKNOWN, a null file drops the whole
    // prefix, and "100% %s %n" arrives verbatim, which shows the message is copied rather than
    // used as a format.
    for (const auto& c : cases) logger.onLog(c.record);
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(c.line);
    EXPECT_EQ(first(), expected);
}

TEST_F(TesselLoggerTest, ALongLineArrivesWholeAndTheBufferKeepsItsSize) {
    core::setLogCallback(firstCallback);
    TesselLogger logger;
    const std::string message(10000, 'm');
    logger.onLog(record(lang::log::INFO, "Tag", message));
    const size_t grown = logger.capacityForTesting();
    logger.onLog(record(lang::log::INFO, "Tag", "short"));
    ASSERT_EQ(first().size(), 2u);
    EXPECT_EQ(first()[0], "[INFO] (Tag): " + message + "\n");
    EXPECT_EQ(first()[1], "[INFO] (Tag): short\n");
    // "[INFO] (Tag): " is 14 characters, so the line is 14 + 10000 + 1 = 10015 and the buffer
    // holds 10016; the short line that follows must not shrink it.
    EXPECT_EQ(grown, first()[0].size() + 1); // the exact need: the line and its terminator
    EXPECT_EQ(logger.capacityForTesting(), grown);
}

TEST_F(TesselLoggerTest, WithoutACallbackNothingIsFormattedOrAllocated) {
    TesselLogger logger;
    // The callback is removed after the logger is built, so onLog sees none and returns before
    // formatting, leaving the capacity at 0.
    core::setLogCallback(nullptr);
    logger.onLog(record(lang::log::INFO, "Tag", std::string(10000, 'm')));
    EXPECT_EQ(logger.capacityForTesting(), 0u);
    core::setLogCallback(firstCallback);
    core::setLogCallback(nullptr);
    // Setting a callback and clearing it again must leave no listener behind, so even the macro
    // path reaches nothing.
    LANG_LOG("Tag", lang::log::ERROR, "silenced");
    EXPECT_TRUE(first().empty());
}

TEST_F(TesselLoggerTest, ASecondCallbackGetsTheLaterLinesAloneEachOnce) {
    core::setLogCallback(firstCallback);
    LANG_LOG("Tag", lang::log::INFO, "one");
    core::setLogCallback(secondCallback); // registers the same logger again: still one listener
    LANG_LOG("Tag", lang::log::INFO, "two");
    LANG_LOG("", lang::log::WARNING, "three");
    EXPECT_EQ(first(), std::vector<std::string>{"[INFO] (Tag): one\n"});
    EXPECT_EQ(second(), (std::vector<std::string>{"[INFO] (Tag): two\n", "[WARNING]: three\n"}));
}

TEST_F(TesselLoggerTest, ACallbackThatLogsKeepsTheLineItIsReading) {
    core::setLogCallback(reenteringCallback);
    // The inner line must arrive first and whole, and the outer line must still read as it did
    // before the nested log grew the text.
    LANG_LOG("Outer", lang::log::INFO, "outer %s", std::string(300, 'o').c_str());
    const std::vector<std::string> lines = first();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[INFO] (Inner): " + std::string(500, 'i') + "\n");
    EXPECT_EQ(lines[1], "[INFO] (Outer): outer " + std::string(300, 'o') + "\n");
}

TEST_F(TesselLoggerTest, LinesFromManyThreadsArriveWholeOneAtATime) {
    core::setLogCallback(firstCallback);
    constexpr int THREADS = 4;
    constexpr int LINES = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < LINES; ++i) {
                // Lengths vary so that the buffer grows while other threads write.
                LANG_LOG("T" + std::to_string(t), lang::log::INFO, "%d %s", i, std::string(i * 7 % 300, 'a' + t).c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::vector<std::string> lines = first();
    // 4 threads × 200 lines; each line must arrive once and whole, never mixed with another
    // thread's line.
    ASSERT_EQ(lines.size(), size_t{THREADS * LINES});
    std::vector<int> next(THREADS, 0);
    for (const std::string& line : lines) {
        // "[INFO] (T" is nine characters, so index 9 holds the thread digit.
        const int t = line[9] - '0'; // "[INFO] (T<t>): ..."
        ASSERT_TRUE(t >= 0 && t < THREADS) << line;
        // Lines from one thread keep their order, so the n-th line seen for thread t carries i =
        // n; its length is i*7 % 300, e.g. i = 43 gives 1.
        const int i = next[t]++;
        EXPECT_EQ(line, "[INFO] (T" + std::to_string(t) + "): " + std::to_string(i) + " " +
                            std::string(i * 7 % 300, static_cast<char>('a' + t)) + "\n");
    }
}

} // namespace
} // namespace kcs
