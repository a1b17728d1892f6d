/*
 * Exercises how EventDispatcher keeps analytics logs in its compressed stored-log file. The tests
 * cover the exact wire bytes, loading that tolerates damage, file permissions, trimming to a byte
 * cap, timestamp text, the server time offset and log keys. Every test builds its dispatcher
 * through makeDispatcher over the fixture's queue, and the io roots are reset before and after
 * each test. Loading is read back through the warnings the dispatcher logs under its own tag.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "AnalyticsTestSupport.h"
#include "session/Session.h"
#include "testsupport/Fixture.h"
#include "util/BaseN.h"

namespace kcs::analytics {
namespace {

using test::FakeSession;

constexpr const char* TAG = EventDispatcher::TAG;

class StoredLogsTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override { io::resetRootsForTesting(); }
    void TearDown() override { io::resetRootsForTesting(); }

    // The cap defaults to 5000000 bytes, and a FakeSession is used when no session is given.
    std::unique_ptr<EventDispatcher> makeDispatcher(int maxStoredBytes = 5000000,
                                                    std::shared_ptr<IdentitySessionBase> session = nullptr) {
        if (!session) session = std::make_shared<FakeSession>();
        return std::make_unique<EventDispatcher>(std::move(session), &m_queue, 60000, maxStoredBytes);
    }

    // Only warnings under the dispatcher's tag count, so messages from other parts of the program
    // do not disturb these checks.
    std::vector<std::string> warnings() { return env.log().messages(lang::log::WARNING, TAG); }

    EventQueue m_queue{30};
};

// Renders each byte as two lowercase hex digits with single spaces between bytes, e.g. the bytes
// 255 and 1 give "ff 01".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        // The high four bits pick the first digit and the low four bits the second.
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(StoredLogsTest, WireBytesMatchTheGoldenForm) {
    EventLog log;
    log.set_key("tok");
    Event* event = log.add_events();
    event->set_name("a");
    event->set_timestamp("t");
    Parameter* parameter = event->add_params();
    parameter->set_key("k");
    parameter->set_value("v");
    // Pins the serialized form of a one-event log, so any change to field numbers or field order
    // breaks this comparison.
    EXPECT_EQ(hex(log.SerializeAsString()), "0a 03 74 6f 6b 12 0e 0a 01 61 12 01 74 1a 06 0a 01 6b 12 01 76");

    StoredLogs logs;
    *logs.add_logs() = log;
    // Only the first two bytes of the wrapping message are checked, which is where the wrapped
    // log's entry begins.
    EXPECT_EQ(hex(logs.SerializeAsString().substr(0, 2)), "0a 15");

    // Parameters follow the byte order of their keys: upper case first.
    lang::analytics::Record record{0, "n", {{"a", "1"}, {"B", "2"}}};
    // Parameters come out sorted by raw byte order, and 'B' sorts before 'a' in ASCII.
    const Event converted = EventDispatcher::toProtoEvent(record, 0);
    ASSERT_EQ(converted.params_size(), 2);
    EXPECT_EQ(converted.params(0).key(), "B");
    EXPECT_EQ(converted.params(1).key(), "a");
}

TEST_F(StoredLogsTest, UnknownFieldsSurviveALoadAndASave) {
    // A top-level field 9 and a field 7 inside the log, neither of them in the schema.
    const std::string nested = "\x0a\x01k" + std::string("\x3a\x02zz");
    const std::string raw = "\x0a" + std::string(1, static_cast<char>(nested.size())) + nested + "\x4a\x03xyz";
    // The file is written compressed by the test helper, not by the dispatcher, so loading is
    // checked against bytes the dispatcher did not produce itself.
    test::writeFile(test::storedLogsPath(), test::deflateWith(raw, 31));
    auto dispatcher = makeDispatcher();

    StoredLogs logs;
    ASSERT_TRUE(dispatcher->loadStoredLogs(logs));
    ASSERT_EQ(logs.logs_size(), 1);
    EXPECT_EQ(logs.logs(0).key(), "k");
    dispatcher->saveStoredLogs(logs);
    // After one load and one save, the stored bytes must decompress to exactly the raw input,
    // unknown fields included.
    EXPECT_EQ(test::inflateAny(test::readFile(test::storedLogsPath())), raw);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(StoredLogsTest, ReadingKeepsWhatWasDecodedAndWarnsAboutDamage) {
    StoredLogs two;
    *two.add_logs() = test::makeLog("first", 40);
    *two.add_logs() = test::makeLog("second", 40);
    const std::string raw = two.SerializeAsString();
    const std::string gzip = EventDispatcher::serializeCompressed(two);
    std::string flipped = gzip;
    // Flipping one bit in the middle byte damages the compressed stream without changing its
    // length.
    flipped[gzip.size() / 2] ^= 0x10;
    StoredLogs incomplete; // required fields missing
    incomplete.add_logs()->add_events()->set_name("only a name");

    struct Case {
        const char* name;
        std::optional<std::string> content; // none: no file
        int logs;                           // -1: any count
        bool warned;
    };
    // An empty or missing file loads as no logs and no warning. A log whose required fields are
    // missing is still kept, without a warning. Damaged input may keep anything from zero to two
    // logs, but always warns once.
    const std::vector<Case> cases = {
        {"zero-length", std::string(), 0, false},
        {"missing", std::nullopt, 0, false},
        {"gzip", gzip, 2, false},
        {"zlib", test::deflateWith(raw, 15), 2, false},
        {"truncated", gzip.substr(0, gzip.size() / 2), -1, true},
        {"flipped byte", flipped, -1, true},
        {"not gzip", "plain text, no compression", 0, true},
        {"required fields missing", EventDispatcher::serializeCompressed(incomplete), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed before each case, so nothing left by the previous case is loaded.
        std::filesystem::remove(test::storedLogsPath());
        if (c.content) test::writeFile(test::storedLogsPath(), *c.content);
        // The captured log is cleared here so the warnings checked below belong to this case
        // alone.
        env.log().clear();
        auto dispatcher = makeDispatcher();
        StoredLogs logs;
        // The load reports success even for damaged or missing content.
        EXPECT_TRUE(dispatcher->loadStoredLogs(logs));
        if (c.logs >= 0) {
            EXPECT_EQ(logs.logs_size(), c.logs);
        } else {
            EXPECT_LE(logs.logs_size(), 2);
        }
        const auto lines = warnings();
        if (c.warned) {
            ASSERT_EQ(lines.size(), 1u);
            // rfind with a start position of 0 tests whether the message begins with the prefix.
            EXPECT_EQ(lines[0].rfind("Could not read persisted events: ", 0), 0u) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << lines[0];
            // Nor a line of the file layer's own.
            EXPECT_EQ(env.log().lines(), std::vector<std::string>{});
        }
    }
    // A truncated file keeps the logs decoded before the cut.
    test::writeFile(test::storedLogsPath(), gzip.substr(0, gzip.size() - 8 - 40));
    // The cut removes the last 8 bytes, which in gzip are the trailer, and 40 more bytes before
    // them. The first log can still be decoded from what is left.
    StoredLogs partial;
    makeDispatcher()->loadStoredLogs(partial);
    EXPECT_GE(partial.logs_size(), 1);
    EXPECT_EQ(partial.logs(0).key(), "first");
}

TEST_F(StoredLogsTest, AFileThatExistsButCannotBeReadIsReportedNotTakenAsEmpty) {
    // A folder in the file's place cannot be opened as a file, whatever the process's rights.
    std::filesystem::create_directories(test::storedLogsPath());
    auto dispatcher = makeDispatcher();
    StoredLogs logs;
    // Unlike an absent or damaged file, a path that cannot be opened makes the load return false,
    // loads no logs and logs one warning.
    EXPECT_FALSE(dispatcher->loadStoredLogs(logs));
    EXPECT_EQ(logs.logs_size(), 0);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0].rfind("Could not read persisted events: ", 0), 0u);
}

TEST_F(StoredLogsTest, SavedFileIsPrivateAndClearingLeavesItEmpty) {
    auto dispatcher = makeDispatcher();
    StoredLogs logs;
    *logs.add_logs() = test::makeLog("tcloud-secret-key", 3);
    dispatcher->saveStoredLogs(logs);
    struct stat info {};
    ASSERT_EQ(::stat(test::storedLogsPath().c_str(), &info), 0);
    // The mask keeps only the permission bits, which must give read and write to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    StoredLogs loaded;
    ASSERT_TRUE(dispatcher->loadStoredLogs(loaded));
    EXPECT_EQ(loaded.SerializeAsString(), logs.SerializeAsString());

    // Clearing leaves a zero-length file in place, and the following file_size call relies on that
    // file existing.
    dispatcher->clearStoredLogs();
    EXPECT_EQ(std::filesystem::file_size(test::storedLogsPath()), 0u);
    // A ".tmp" left by a killed write is not read.
    test::writeFile(test::storedLogsPath() + ".1234.abc.tmp", EventDispatcher::serializeCompressed(logs));
    EXPECT_TRUE(dispatcher->loadStoredLogs(loaded));
    EXPECT_EQ(loaded.logs_size(), 0);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(StoredLogsTest, ExactlyTheCapIsKeptAndOneByteMoreTrims) {
    StoredLogs logs;
    for (int i = 0; i < 5; ++i) *logs.add_logs() = test::makeLog("key" + std::to_string(i), 20);
    const std::string bytes = EventDispatcher::serializeCompressed(logs);

    StoredLogs atCap = logs;
    // The cap equals the compressed size of all five logs, so nothing is trimmed and the file
    // holds exactly those bytes.
    makeDispatcher(static_cast<int>(bytes.size()))->saveStoredLogs(atCap);
    EXPECT_EQ(test::readFile(test::storedLogsPath()), bytes);
    EXPECT_EQ(atCap.logs_size(), 5);

    StoredLogs overCap = logs;
    // A cap one byte smaller forces a trim. The trim removes logs from the oldest end, and the
    // file must end up within the smaller cap.
    makeDispatcher(static_cast<int>(bytes.size()) - 1)->saveStoredLogs(overCap);
    EXPECT_LT(overCap.logs_size(), 5);
    EXPECT_EQ(overCap.logs(overCap.logs_size() - 1).key(), "key4"); // the newest stays
    EXPECT_LE(std::filesystem::file_size(test::storedLogsPath()), bytes.size() - 1);
}

TEST_F(StoredLogsTest, TrimmingTakesWholeOldestLogsThenOldestEvents) {
    struct Case {
        const char* name;
        std::vector<int> events; // per log, oldest first
        float ratio;
        std::vector<std::string> keptKeys;
        bool eventsTrimmed; // the first kept log lost its oldest events
    };
    // Take {4, 10, 10} at 0.5: dropping k0 whole does not reach half, so k1 also loses its oldest
    // events. With {10, 10} at 0.7, dropping k0 whole would fall well below the target, so only
    // its events go. A single log keeps at least one event.
    const std::vector<Case> cases = {
        {"nothing to do at 1.0", {10, 10}, 1.0f, {"k0", "k1"}, false},
        {"oldest logs go whole, then events", {4, 10, 10}, 0.5f, {"k1", "k2"}, true},
        {"events only when a whole log would overshoot", {10, 10}, 0.7f, {"k0", "k1"}, true},
        {"the last log never goes whole", {10}, 0.5f, {"k0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredLogs logs;
        for (size_t i = 0; i < c.events.size(); ++i) *logs.add_logs() = test::makeLog("k" + std::to_string(i), c.events[i]);
        // The target is a fraction of the uncompressed size before the trim, taken while all logs
        // are still present.
        const float target = static_cast<float>(logs.ByteSizeLong()) * c.ratio;
        EventDispatcher::trimStoredLogs(logs, c.ratio);
        ASSERT_EQ(static_cast<size_t>(logs.logs_size()), c.keptKeys.size());
        for (size_t i = 0; i < c.keptKeys.size(); ++i) EXPECT_EQ(logs.logs(static_cast<int>(i)).key(), c.keptKeys[i]);
        const EventLog& first = logs.logs(0);
        // This is the event count of the first kept log before trimming. For example, {4, 10, 10}
        // keeping two logs reads index 1, which gives 10.
        const int before = c.events[c.events.size() - c.keptKeys.size()];
        if (c.eventsTrimmed) {
            EXPECT_LT(first.events_size(), before);
            EXPECT_GE(first.events_size(), 1);
            // Just above the target: one more event would have gone below it.
            EXPECT_GT(static_cast<float>(logs.ByteSizeLong()), target);
        } else {
            EXPECT_EQ(first.events_size(), before);
        }
        // The newest events stay.
        EXPECT_EQ(first.events(first.events_size() - 1).name(), "e" + std::to_string(before - 1));
    }
}

TEST_F(StoredLogsTest, GrowingLogsNeverLeaveTheFileOverTheCap) {
    constexpr int CAP = 8000;
    auto dispatcher = makeDispatcher(CAP);
    // A fixed seed makes the noise, and so the compressed sizes, the same on every run.
    std::mt19937 random(7);
    StoredLogs logs;
    for (int save = 0; save < 1000; ++save) {
        if (save % 50 == 0) logs.add_logs()->set_key("key" + std::to_string(save));
        Event* event = logs.mutable_logs(logs.logs_size() - 1)->add_events();
        event->set_name("event");
        event->set_timestamp("t");
        // The random noise, 40 to 99 bytes long, keeps compression from hiding the growth, so the
        // cap is reached and trimming really happens.
        std::string noise(40 + save % 60, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        Parameter* parameter = event->add_params();
        parameter->set_key("noise");
        parameter->set_value(noise);
        dispatcher->saveStoredLogs(logs);
        ASSERT_LE(std::filesystem::file_size(test::storedLogsPath()), static_cast<uintmax_t>(CAP)) << save;
    }
    // The final file is more than half the cap, which shows that trimming keeps a reasonable
    // amount of data rather than emptying the file.
    EXPECT_GT(std::filesystem::file_size(test::storedLogsPath()), static_cast<uintmax_t>(CAP) / 2);
}

using testsupport::ScopedTimeZone;

TEST_F(StoredLogsTest, TimestampsAreLocalTimeWithMillisecondsAndZone) {
    struct Case {
        const char* zone;
        int64_t millis;
        const char* text;
    };
    // Negative times floor into the earlier second. For example, -1 ms gives 23:59:59.999 on the
    // day before the epoch.
    const std::vector<Case> cases = {
        {"UTC", 1456822507042, "2016-03-01T08:55:07.042+0000"},
        {"Europe/Helsinki", 1456822507042, "2016-03-01T10:55:07.042+0200"},
        {"America/New_York", 1456822507042, "2016-03-01T03:55:07.042-0500"},
        {"UTC", -1, "1969-12-31T23:59:59.999+0000"},
        {"UTC", -1000, "1969-12-31T23:59:59.000+0000"},
        {"UTC", 0, "1970-01-01T00:00:00.000+0000"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(EventDispatcher::formatTimestamp(c.millis), c.text) << c.zone << " " << c.millis;
    }
    ScopedTimeZone zone("UTC");
    // The second argument is added to the time in seconds: 08:55:07.042 plus 3601 s gives
    // 09:55:08.042.
    const Event event = EventDispatcher::toProtoEvent({1456822507042, "n", {}}, 3601);
    EXPECT_EQ(event.timestamp(), "2016-03-01T09:55:08.042+0000");
}

TEST_F(StoredLogsTest, ServerTimeOffsetIgnoresAnHourAndRejectsNoSync) {
    constexpr int64_t NOW = 1700000000;
    struct Case {
        unsigned long long server;
        std::optional<int> offset;
    };
    // A difference of up to one hour either way counts as no offset, while 3601 s is kept with its
    // sign. A server time of 0, the largest value, or a time 2^40 s ahead all give no offset at
    // all.
    const std::vector<Case> cases = {
        {NOW, 0},
        {NOW + 3600, 0},
        {NOW - 3600, 0},
        {NOW + 3601, 3601},
        {NOW - 3601, -3601},
        {0, std::nullopt}, // "time": 0 is no sync, never an offset of minus now
        {~0ull, std::nullopt},
        {static_cast<unsigned long long>(NOW) + (1ull << 40), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(serverTimeOffset(c.server, NOW), c.offset) << c.server;
}

TEST_F(StoredLogsTest, LogKeyAddsTheSessionValueForAStandAloneSession) {
    // With a FakeSession the token is returned unchanged, and an empty token stays empty.
    EXPECT_EQ(makeDispatcher()->makeLogKey("tcloud-t"), "tcloud-t");
    EXPECT_EQ(makeDispatcher()->makeLogKey(""), "");

    IdentitySessionParameters parameters;
    parameters[0] = "http://127.0.0.1:9";
    parameters[1] = "app1";
    auto session = std::make_shared<Session>(parameters, "", "value");
    auto dispatcher = makeDispatcher(5000000, session);
    // With a Session the key becomes the token, a comma, and the session's encoded value. An empty
    // token still gives an empty key.
    EXPECT_EQ(dispatcher->makeLogKey("tcloud-t"), "tcloud-t," + session->getEncodedSessionValue());
    EXPECT_EQ(session->getEncodedSessionValue(), "dmFsdWU=");
    EXPECT_EQ(dispatcher->makeLogKey(""), "");
}

} // namespace
} // namespace kcs::analytics
