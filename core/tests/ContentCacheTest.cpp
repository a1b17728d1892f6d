/*
 * Exercises ContentCache end to end against a local scripted CloudServer. A fetch is answered
 * either from a file already under the cache folder or by a download that writes a temporary file,
 * which is gone once the final file is in place. Each completion is reported through the
 * fetchFinished event, which the fixture collects into m_outcomes by pumping the default event
 * processor. Tests seed, age or damage cache files directly on disk, hold or queue server answers,
 * and use the testing hooks (download hook, lock failure, lock-created hook) to force races.
 * Reference counts, eviction by age under a size limit, sweeps of leftover temporary files and
 * shutdown are checked through the cache's testing accessors.
 */
#include "core/ContentCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JobSync.h"
#include "cloud/CloudServer.h"
#include "core/Core.h"
#include "io/FileSystem.h"
#include "io/IOException.h"
#include "lang/event/EventProcessor.h"
#include "testsupport/Fixture.h"
#include "lang/String.h"
#include "util/Sha1.h"

namespace kcs {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Outcome = std::pair<std::string, bool>;

// Subfolder that every cache in these tests uses. Paths from getFilePath are relative to the cache
// root and start with it, as "ads/<digest>".
const char* const FOLDER = "ads";

// Returns the whole file as bytes. If the file cannot be opened, the stream iterator yields
// nothing and the result is an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixture owning the scripted server, the cache under test and the outcomes its fetchFinished
// event reports. SetUp must point the cache file system at a fresh root before any cache exists,
// and TearDown drops the cache before it stops the server.
class ContentCacheTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        // Roots are reset first, so the cache root under this test's temporary folder replaces any
        // root that an earlier test set.
        io::resetRootsForTesting();
        io::CacheFileSystem::setRootPath(env.temp().path() + "/cache/");
        std::string error;
        // The server must be running before url() builds any address from its base URL.
        ASSERT_TRUE(m_cloud.start(error)) << error;
    }
    void TearDown() override {
        // These testing switches are global to the cache file system. Turning them off here keeps
        // a test that set them, and then failed early, from affecting the next test.
        io::CacheFileLock::failLocksForTesting(false);
        io::CacheFileLock::setCreatedHookForTesting(nullptr);
        m_cache = nullptr; // before the server, so no transfer is left
        m_cloud.stop();
        // Resetting the roots again keeps later tests from inheriting this test's temporary root.
        io::resetRootsForTesting();
    }

    // Replaces any earlier cache and listens on the new cache's fetchFinished, so the outcomes of
    // every cache made here gather in the same m_outcomes. The default limit is 1 << 20 bytes. The
    // return is a reference to the member, so a later call rebinds every `auto&` taken from an
    // earlier call as well.
    lang::Ptr<ContentCache>& makeCache(int limit = 1 << 20) {
        m_cache = lang::makePtr<ContentCache>(FOLDER, limit);
        m_link = lang::event::EventProcessor::getDefault().doListen(
            m_cache->fetchFinished, [this](const std::string& url, bool ok) { m_outcomes.emplace_back(url, ok); },
            true, nullptr);
        return m_cache;
    }

    // Absolute URL on the local server for a path such as "/files/a.png".
    std::string url(const std::string& path) const { return m_cloud.baseUrl() + path; }
    // Scripts an answer for path. A delay keeps a transfer running so other fetches can overlap
    // it; drop makes the request fail without an HTTP answer, as the "dropped" failure case's
    // logged line shows. Calling it twice for one path queues a second answer, which the
    // late-fetch test relies on.
    void serve(const std::string& path, const std::string& body, int status = 200, int64_t delayMillis = 0,
               bool drop = false) {
        cloud::ScriptedAnswer answer;
        answer.status = status;
        answer.body = body;
        answer.delayMillis = delayMillis;
        answer.drop = drop;
        answer.headers = {{"Content-Type", "application/octet-stream"}};
        m_cloud.script(path, {answer});
    }
    // Updates the event thread until `count` fetches have reported.
    bool waitForOutcomes(size_t count) {
        return jobsync::eventually([&] {
            // Outcomes arrive only when the default processor is updated on this thread, so every
            // poll pumps it before counting.
            lang::event::EventProcessor::updateDefault(0.02f);
            return m_outcomes.size() >= count;
        });
    }
    // Turns a cache-relative path into an absolute path under the root set in SetUp.
    std::string absolute(const std::string& relative) const { return io::CacheFileSystem::abspath(relative); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(absolute(relative)); }
    // The temporary files of downloads to `path` in its folder ("<name>.<16 hex digits>.tmp").
    std::vector<std::string> temporariesOf(const std::string& path) const {
        const std::filesystem::path file(path);
        const std::string prefix = file.filename().string() + ".";
        std::vector<std::string> found;
        // With no folder, no download has started there. Returning an empty list avoids the
        // exception directory_iterator would throw.
        if (!std::filesystem::is_directory(absolute(file.parent_path().string()))) return found;
        for (const auto& entry : std::filesystem::directory_iterator(absolute(file.parent_path().string()))) {
            const std::string name = entry.path().filename().string();
            // The length must equal the name, a dot, 16 characters and ".tmp". For example,
            // "ab.png" gives the 7-character prefix "ab.png.", so a matching name is 27 characters
            // long. The 16 characters themselves are not checked.
            if (name.size() == prefix.size() + 16 + 4 && name.starts_with(prefix) && name.ends_with(".tmp")) {
                found.push_back((file.parent_path() / name).string());
            }
        }
        return found;
    }
    // Creates the parent folders as needed. A nonzero modified sets both the access and
    // modification times, which the eviction tests use to order files by age; 0 keeps the time of
    // the write.
    void writeCacheFile(const std::string& relative, const std::string& content, time_t modified = 0) {
        std::filesystem::create_directories(std::filesystem::path(absolute(relative)).parent_path());
        std::ofstream(absolute(relative), std::ios::binary) << content;
        if (modified != 0) {
            utimbuf times{modified, modified};
            ASSERT_EQ(utime(absolute(relative).c_str(), &times), 0);
        }
    }

    // Local server that answers the scripted paths and records every request it receives.
    cloud::CloudServer m_cloud;
    lang::Ptr<ContentCache> m_cache;
    // Link returned by doListen for the fetchFinished listener, kept while the fixture stands. The
    // tests stop their own listeners by setting their links to null.
    lang::Ptr<lang::event::Link> m_link;
    // Every (url, ok) pair reported, in arrival order. Tests clear it between cases.
    std::vector<Outcome> m_outcomes;
};

// Five letters ("webmx"), a slash after the last dot, a percent escape and a trailing dot all give
// no extension. Letter case is kept, as "MP4" shows.
TEST(ContentCacheNameTest, ExtensionIsOneToFourLettersOrDigitsAfterTheLastDot) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://h.com/a.png", "png"},   {"http://h.com/a.jpeg", "jpeg"}, {"http://h.com/a.webmx", ""},
        {"http://localhost/file", ""},   {"http://h.com/file", ""},       {"http://h.com/x.y/z", ""},
        {"http://h.com/a.p%2F", ""},     {"http://h.com/a.", ""},         {"http://h.com/a.MP4", "MP4"},
    };
    for (const auto& [url, extension] : cases) EXPECT_EQ(ContentCache::extensionFromUrl(url), extension) << url;
}

// The path is FOLDER, then the 40-digit SHA-1 hex of the URL, then the given extension, or the
// URL's extension when the given one is empty. "../x" is not a usable extension and is dropped, so
// it never reaches the path.
TEST(ContentCacheNameTest, FileNameIsTheUrlDigestWithAUsableExtension) {
    ContentCache cache("ads", 100);
    const std::string url = "http://h.com/video";
    const std::string digest = util::sha1Hex(url);
    EXPECT_EQ(cache.getFilePath(url, "mp4"), "ads/" + digest + ".mp4");
    EXPECT_EQ(cache.getFilePath(url, ""), "ads/" + digest);
    EXPECT_EQ(cache.getFilePath("http://h.com/a.png", ""), "ads/" + util::sha1Hex("http://h.com/a.png") + ".png");
    EXPECT_EQ(cache.getFilePath(url, "../x"), "ads/" + digest);
    EXPECT_EQ(digest.size(), 40u);
}

// A file already at the URL's path is a hit: fetchData and fetch both report true and no request
// is sent. takeData gives up fetchData's reference, so after two fetches a single release ends the
// entry. The accessor reports a missing entry as -1.
TEST_F(ContentCacheTest, HitSendsNothingAndFetchDataLoadsTheBytes) {
    auto& cache = makeCache();
    const std::string address = url("/files/a.png");
    writeCacheFile(cache->getFilePath(address, ""), "cached bytes");
    cache->fetchData(address);
    cache->fetch(address, "");
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{address, true}, Outcome{address, true}));
    EXPECT_THAT(m_cloud.requests(), IsEmpty());
    const std::vector<uint8_t> data = cache->takeData(address);
    EXPECT_EQ(std::string(data.begin(), data.end()), "cached bytes");
    EXPECT_EQ(readFile(cache->getCachedPath(address)), "cached bytes");
    cache->release(address);
    EXPECT_EQ(cache->getReferenceCountForTesting(address), -1);
}

TEST_F(ContentCacheTest, DownloadKeepsTheFileSendsTheHeaderLinesAndAnswersLaterFetchesFromDisk) {
    auto& cache = makeCache();
    // Each "Name: value" line becomes a header on the download request.
    cache->setRequestHeaders({"X-Ad-Client: tessel", "X-Second: two"});
    const std::string address = url("/files/clip.mp4");
    serve("/files/clip.mp4", "video bytes");
    cache->fetch(address, "");
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{address, true}));
    const std::string path = cache->getFilePath(address, "");
    EXPECT_EQ(readFile(absolute(path)), "video bytes");
    // Once the final file is written, no temporary file of the download remains beside it.
    EXPECT_THAT(temporariesOf(path), IsEmpty());
    ASSERT_EQ(m_cloud.requests().size(), 1u);
    EXPECT_EQ(m_cloud.requests()[0].header("X-Ad-Client"), "tessel");
    EXPECT_EQ(m_cloud.requests()[0].header("X-Second"), "two");
    // getCachedPath of a downloaded URL is the absolute path of its final file.
    EXPECT_EQ(cache->getCachedPath(address), absolute(path));
    cache->release(address);

    // A new cache, as after a restart, finds the file by name.
    auto& again = makeCache();
    // The fixture now holds the new cache, and `cache` names it too. The request count stays at 1
    // because the file on disk is found by its URL-derived name.
    again->fetch(address, "");
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(m_cloud.requests().size(), 1u);
}

// One good download leaves the file and its ".check" record. Each case then damages one of them,
// and fetchData must notice the mismatch, log exactly one warning, download once more and hand
// back the whole body.
TEST_F(ContentCacheTest, ADamagedCachedFileIsDownloadedAgain) {
    const std::string body = std::string(80 * 1024, 'v') + "end";
    struct Case {
        const char* name;
        std::function<void(const std::string& file, const std::string& record)> damage;
    };
    const std::vector<Case> cases = {
        {"truncated", [](const std::string& file, const std::string&) { std::filesystem::resize_file(file, 10); }},
        {"cut in half",
         [&body](const std::string& file, const std::string&) { std::filesystem::resize_file(file, body.size() / 2); }},
        {"grown", [](const std::string& file, const std::string&) { std::ofstream(file, std::ios::app) << "more"; }},
        {"overwritten from its start",
         [](const std::string& file, const std::string&) {
             std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
             out.write("garbage", 7);
         }},
        {"record unreadable", [](const std::string&, const std::string& record) { std::ofstream(record) << "x"; }},
        {"empty, without a record",
         [](const std::string& file, const std::string& record) {
             std::filesystem::remove(record);
             std::filesystem::resize_file(file, 0);
         }},
    };
    auto& cache = makeCache();
    const std::string address = url("/files/creative.mp4");
    serve("/files/creative.mp4", body);
    const std::string path = cache->getFilePath(address, "");
    cache->fetch(address, "");
    ASSERT_TRUE(waitForOutcomes(1));
    cache->release(address);
    // The record sits beside the file, named by appending ".check". Every case below damages this
    // file or its file.
    ASSERT_TRUE(exists(path + ".check"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_outcomes.clear();
        m_cloud.clearRequests();
        env.log().clear();
        // Each round scripts a fresh answer so that the repeated download has one to receive.
        serve("/files/creative.mp4", body);
        c.damage(absolute(path), absolute(path + ".check"));
        cache->fetchData(address);
        ASSERT_TRUE(waitForOutcomes(1));
        EXPECT_THAT(m_outcomes, ElementsAre(Outcome{address, true}));
        // Exactly one new request per case: the damage is detected once and the download is not
        // retried.
        EXPECT_EQ(m_cloud.requests("/files/creative.mp4").size(), 1u);
        const std::vector<uint8_t> data = cache->takeData(address);
        EXPECT_EQ(std::string(data.begin(), data.end()), body);
        // The file on disk is restored to the full body, not only the bytes handed back.
        EXPECT_EQ(readFile(absolute(path)), body);
        EXPECT_THAT(env.log().messages(lang::log::WARNING, "Ads/ContentCache"),
                    ElementsAre(HasSubstr("does not match its record: downloading it again")));
    }

    // An intact file with its record is a hit.
    m_outcomes.clear();
    m_cloud.clearRequests();
    // After the last case's download, the file and its record agree, so this fetch sends nothing.
    cache->fetch(address, "");
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{address, true}));
    EXPECT_THAT(m_cloud.requests(), IsEmpty());
    cache->release(address);
}

// The cache folder is created with mode 0700: read, write and search for the owner only.
TEST_F(ContentCacheTest, TheCacheFolderIsTheUsersAlone) {
    auto& cache = makeCache();
    serve("/files/a.png", "png");
    cache->fetch(url("/files/a.png"), "");
    ASSERT_TRUE(waitForOutcomes(1));
    struct stat info {};
    ASSERT_EQ(::stat(absolute(FOLDER).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    cache->release(url("/files/a.png"));
}

// Races a second job against the first download. The server holds the first request. The download
// hook runs in each job once it has found no file. In the second job, from fetchData, the hook
// releases the server and waits until the first job has reported. The second job must then pick up
// the completed file instead of sending a request that would receive the queued 404.
TEST_F(ContentCacheTest, AFetchThatLooksJustBeforeADownloadCompletesTakesItsFile) {
    auto& cache = makeCache();
    const std::string address = url("/files/late.png");
    // Only the first request succeeds: a second transfer would fail and take the good file with it.
    serve("/files/late.png", "first answer");
    serve("/files/late.png", "gone", 404);
    m_cloud.hold("/files/late.png");
    // Read by the hook on the download job's thread, so it is atomic.
    std::atomic<int> finished{0};
    auto counter = lang::event::EventProcessor::getDefault().doListen(
        cache->fetchFinished, [&finished](const std::string&, bool) { ++finished; }, true, nullptr);
    int jobs = 0;
    cache->setDownloadHookForTesting([&](const std::string&) {
        // The second job found no file; the first download now completes before it looks further.
        if (++jobs != 2) return;
        m_cloud.release("/files/late.png");
        ASSERT_TRUE(jobsync::eventually([&] { return finished.load() >= 1; }));
    });
    cache->fetch(address, "");
    // Makes sure the first transfer is under way before the second fetch starts.
    ASSERT_TRUE(m_cloud.waitForRequests("/files/late.png", 1));
    cache->fetchData(address);
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{address, true}, Outcome{address, true}));
    // Only the held request was sent, so the 404 answer was never consumed.
    EXPECT_EQ(m_cloud.requests("/files/late.png").size(), 1u);
    EXPECT_EQ(readFile(absolute(cache->getFilePath(address, ""))), "first answer");
    const std::vector<uint8_t> data = cache->takeData(address);
    EXPECT_EQ(std::string(data.begin(), data.end()), "first answer");
    cache->release(address);
    // Dropping the link ends the counting listener before the locals it captures go out of scope.
    counter = nullptr;
}

// Cases are an empty 200, a 404 and a dropped connection. Each must report false and log one error
// line naming its cause. It must also leave neither the final file nor a temporary file, and
// remove the entry, so the count is -1.
TEST_F(ContentCacheTest, FailedDownloadsLeaveNoFileLogTheirLineAndReportFalse) {
    struct Case {
        const char* path;
        int status;
        std::string body;
        bool drop;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"/files/empty.png", 200, "", false, "Download failed: Empty response"},
        {"/files/missing.png", 404, "gone", false, "Download failed: 404 Not Found"},
        {"/files/dropped.png", 200, "never sent", true, "Download HTTP Request failed with error '"},
    };
    auto& cache = makeCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_outcomes.clear();
        env.log().clear();
        serve(c.path, c.body, c.status, 0, c.drop);
        const std::string address = url(c.path);
        cache->fetch(address, "");
        ASSERT_TRUE(waitForOutcomes(1));
        EXPECT_THAT(m_outcomes, ElementsAre(Outcome{address, false}));
        const std::vector<std::string> lines = env.log().messages(lang::log::ERROR, "Ads/ContentCache");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], HasSubstr(c.logged));
        const std::string path = cache->getFilePath(address, "");
        EXPECT_FALSE(exists(path));
        EXPECT_THAT(temporariesOf(path), IsEmpty());
        // With no file, getCachedPath returns an empty string.
        EXPECT_EQ(cache->getCachedPath(address), "");
        EXPECT_EQ(cache->getReferenceCountForTesting(address), -1);
    }
}

// The answer is delayed by 200 ms, so the transfer is still running when fetchData joins it. Both
// fetches hear true from a single request. After takeData, only the fetch's reference remains.
TEST_F(ContentCacheTest, TwoFetchesDuringOneDownloadMakeOneTransferAndBothHearTrue) {
    auto& cache = makeCache();
    const std::string address = url("/files/big.bin");
    const std::string body(256 * 1024, 'x');
    serve("/files/big.bin", body, 200, 200);
    cache->fetch(address, "");
    cache->fetchData(address);
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{address, true}, Outcome{address, true}));
    EXPECT_EQ(m_cloud.requests("/files/big.bin").size(), 1u);
    EXPECT_EQ(readFile(absolute(cache->getFilePath(address, ""))), body);
    EXPECT_EQ(cache->takeData(address).size(), body.size());
    EXPECT_EQ(cache->getReferenceCountForTesting(address), 1);
    cache->release(address);
    EXPECT_EQ(cache->getReferenceCountForTesting(address), -1);
}

// A plain file named FOLDER stops the folder from being created, so the job fails and logs before
// any request is sent.
TEST_F(ContentCacheTest, JobThatFailsBeforeItsTransferReportsFalseAndLogs) {
    auto& cache = makeCache();
    // A folder where a file stands cannot be made.
    writeCacheFile(FOLDER, "not a folder");
    cache->fetch(url("/files/a.png"), "");
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{url("/files/a.png"), false}));
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/ContentCache").size(), 1u);

    // A temporary file that cannot be opened fails the same way: the folder has become a file once
    // the download is under way.
    std::filesystem::remove(absolute(FOLDER));
    // The hook runs after the job is past the folder step. Swapping the folder for a file at that
    // point makes opening the temporary file fail. No request is sent, and this failed fetch keeps
    // its reference (count 1), unlike the failed downloads of the earlier test.
    cache->setDownloadHookForTesting([this](const std::string&) {
        std::filesystem::remove_all(absolute(FOLDER));
        writeCacheFile(FOLDER, "not a folder");
    });
    m_outcomes.clear();
    cache->fetch(url("/files/b.png"), "");
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{url("/files/b.png"), false}));
    EXPECT_EQ(env.log().messages(lang::log::ERROR, "Ads/ContentCache").size(), 2u);
    EXPECT_THAT(m_cloud.requests(), IsEmpty());
    EXPECT_EQ(cache->getReferenceCountForTesting(url("/files/b.png")), 1);
    // Removes the file standing in for the folder so that TearDown and later tests find a normal
    // root.
    std::filesystem::remove(absolute(FOLDER));
}

// With every lock made to fail, the job reports false and logs "could not be locked". It removes
// the temporary file it just made, and never sends a request.
TEST_F(ContentCacheTest, ATemporaryFileThatCannotBeLockedIsRemovedAtOnce) {
    auto& cache = makeCache();
    const std::string address = url("/files/a.bin");
    // Out of descriptors, say: each new temporary file is still the download's own.
    io::CacheFileLock::failLocksForTesting(true);
    cache->fetch(address, "");
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{address, false}));
    EXPECT_THAT(env.log().messages(lang::log::ERROR, "Ads/ContentCache"),
                ElementsAre(HasSubstr("could not be locked")));
    EXPECT_THAT(temporariesOf(cache->getFilePath(address, "")), IsEmpty());
    EXPECT_THAT(m_cloud.requests(), IsEmpty());
}

// An output stream whose writes fail.
class FailingStream : public io::OutputStream {
public:
    // Each write throws, so every writer call fails on its first byte.
    void write(const void*, uint32_t) override { throw io::IOException(lang::Format("disk full")); }
};

// writeFunc returns 0 bytes accepted on failure. After the first failure the writer refuses
// further writes: the second call logs no second line, the count stays 0 and the first error is
// kept.
TEST_F(ContentCacheTest, WriterStopsAtTheFirstFailedWriteAndKeepsItsError) {
    HttpDataWriter writer(lang::makePtr<FailingStream>());
    EXPECT_EQ(writer.writeFunc("abc", 3), 0u);
    EXPECT_EQ(writer.writeFunc("def", 3), 0u);
    EXPECT_EQ(writer.getCount(), 0u);
    EXPECT_EQ(writer.getError(), "disk full");
    EXPECT_THAT(env.log().messages(lang::log::ERROR, "HttpDataWriter"), ElementsAre("Write failed: disk full"));
}

// The limit is 100 bytes and 60+50+30 = 140 are on disk. Eviction removes the oldest files first
// until the total fits, so dropping the 60-byte file from time 1000 leaves 80 bytes. In the second
// round the oldest file is held by a fetch entry and is skipped, so the 50-byte middle file goes
// and 90 bytes remain.
TEST_F(ContentCacheTest, EvictionRemovesTheOldestFilesNotInUse) {
    auto& cache = makeCache(100);
    const std::string used = url("/files/used.bin");
    const std::string oldest = cache->getFilePath(used, "");
    const std::string middle = std::string(FOLDER) + "/middle";
    const std::string newest = std::string(FOLDER) + "/newest";

    writeCacheFile(oldest, std::string(60, 'a'), 1000);
    writeCacheFile(middle, std::string(50, 'b'), 2000);
    writeCacheFile(newest, std::string(30, 'c'), 3000);
    cache->evictForTesting();
    EXPECT_FALSE(exists(oldest));
    EXPECT_TRUE(exists(middle));
    EXPECT_TRUE(exists(newest));

    // The same files again, the oldest one held by an entry.
    writeCacheFile(oldest, std::string(60, 'a'), 1000);
    cache->fetch(used, "");
    ASSERT_TRUE(waitForOutcomes(1));
    // The time is set back to 1000 after the fetch so the held file is still the oldest when
    // eviction runs.
    utimbuf times{1000, 1000};
    ASSERT_EQ(utime(absolute(oldest).c_str(), &times), 0);
    cache->evictForTesting();
    EXPECT_TRUE(exists(oldest));
    EXPECT_FALSE(exists(middle));
    EXPECT_TRUE(exists(newest));
    cache->release(used);
}

// The downloaded 60 bytes, aged with utime, plus 50 bytes in "newer" exceed 100. The download goes
// together with its record. The orphan record, whose file does not exist, is deleted too, and the
// 50-byte newer file stays.
TEST_F(ContentCacheTest, EvictionTakesARecordWithItsFileAndDropsRecordsOfFilesGone) {
    auto& cache = makeCache(100);
    const std::string address = url("/files/evicted.bin");
    serve("/files/evicted.bin", std::string(60, 'e'));
    cache->fetch(address, "");
    ASSERT_TRUE(waitForOutcomes(1));
    cache->release(address);
    const std::string path = cache->getFilePath(address, "");
    ASSERT_TRUE(exists(path + ".check"));
    const std::string orphan = std::string(FOLDER) + "/gone.check";
    // An orphan record in the same form the download writes: a byte count, then a CRC-32 in 8 hex
    // digits.
    writeCacheFile(orphan, "3 00000000\n");
    writeCacheFile(std::string(FOLDER) + "/newer", std::string(50, 'n'));
    utimbuf times{1000, 1000};
    ASSERT_EQ(utime(absolute(path).c_str(), &times), 0);
    cache->evictForTesting();
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(path + ".check"));
    EXPECT_FALSE(exists(orphan));
    EXPECT_TRUE(exists(std::string(FOLDER) + "/newer"));
}

// The name another download, of this process or another, gives its temporary file for `url`.
std::string temporaryNameFor(const std::string& url, const std::string& extension, const char* digits) {
    // The name is the digest, the extension with its dot as given, then 16 digits and ".tmp", the
    // same shape temporariesOf looks for.
    return std::string(FOLDER) + "/" + util::sha1Hex(url) + extension + "." + digits + ".tmp";
}

// With a 10-byte limit, eviction removes everything that is not protected. Survivors are this
// download's own locked temporary file and the peer's temporary file, locked through a separate
// CacheFileLock. The unlocked temporary file of an ended download and a plain file are removed.
// The held download then finishes normally, and its temporary file disappears.
TEST_F(ContentCacheTest, EvictionLeavesTheTemporaryFilesOfRunningDownloadsAlone) {
    auto& cache = makeCache(10);
    const std::string address = url("/files/slow.bin");
    serve("/files/slow.bin", std::string(64, 's'));
    m_cloud.hold("/files/slow.bin");
    cache->fetch(address, "");
    const std::string path = cache->getFilePath(address, "");
    // A download asks for its file only once it holds its temporary file's lock.
    ASSERT_TRUE(m_cloud.waitForRequests("/files/slow.bin", 1));
    // Exactly one temporary file exists for the held download, and it is the one the lock
    // protects.
    ASSERT_EQ(temporariesOf(path).size(), 1u);
    const std::string own = temporariesOf(path)[0];
    // Another process's download under way (a lock on another open file plays the other process),
    // and one that ended without taking its file along.
    const std::string peers = temporaryNameFor("http://h.com/peer.mp4", ".mp4", "0123456789abcdef");
    const std::string ended = temporaryNameFor("http://h.com/ended.mp4", ".mp4", "fedcba9876543210");
    writeCacheFile(peers, std::string(40, 'p'), 1000);
    writeCacheFile(ended, std::string(40, 'e'), 1000);
    io::CacheFileLock peer;
    // The lock stays held until `peer` goes out of scope at the end of the test.
    ASSERT_EQ(peer.lock(peers), io::CacheFileLock::LOCKED);
    writeCacheFile(std::string(FOLDER) + "/other", std::string(40, 'o'), 1000);
    cache->evictForTesting();
    EXPECT_TRUE(exists(own));
    EXPECT_TRUE(exists(peers));
    EXPECT_FALSE(exists(ended));
    EXPECT_FALSE(exists(std::string(FOLDER) + "/other"));
    m_cloud.release("/files/slow.bin");
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{address, true}));
    // The eviction that ran during the download did not touch the file it produced.
    EXPECT_EQ(readFile(absolute(path)), std::string(64, 's'));
    EXPECT_FALSE(exists(own));
}

// The created hook runs after each temporary file is made and before it is locked. Removing the
// first one there, as another process's sweep could, makes the download create a second temporary
// file under a different name. The download still succeeds, logs no error and leaves no temporary
// file.
TEST_F(ContentCacheTest, ASweepThatTakesANewTemporaryFileBeforeItsLockCostsTheDownloadOnlyItsName) {
    auto& cache = makeCache();
    const std::string address = url("/files/swept.bin");
    serve("/files/swept.bin", "fetched");
    std::mutex mutex;
    std::vector<std::string> created;
    // Another process's sweep comes between the first file's creation and its lock: that file is
    // nobody's yet, and goes.
    io::CacheFileLock::setCreatedHookForTesting([&](const std::string& temporary) {
        // The hook runs on the job's thread. The list is guarded here and read under the same
        // mutex at the end.
        std::lock_guard lock(mutex);
        created.push_back(temporary);
        if (created.size() == 1) EXPECT_TRUE(io::CacheFileSystem::removeUnlessLocked(temporary));
    });
    cache->fetch(address, "");
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{address, true}));
    EXPECT_EQ(readFile(absolute(cache->getFilePath(address, ""))), "fetched");
    std::lock_guard lock(mutex);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(created[0], created[1]);
    EXPECT_THAT(temporariesOf(cache->getFilePath(address, "")), IsEmpty());
    EXPECT_THAT(env.log().messages(lang::log::ERROR, "Ads/ContentCache"), IsEmpty());
}

// At the first download in a folder the temporary files that no download holds go: those of runs
// that ended. A download under way in another process sharing the folder keeps its file, and so
// does every file whose name the cache did not give a download, a cached file whose URL ends in
// ".tmp" among them.
TEST_F(ContentCacheTest, LeftoversOfEndedRunsGoAtTheFirstDownloadAndADestroyedCacheLeavesNone) {
    // Unlocked temporary files with well-formed names, one with an extension and one without. Both
    // must go at the first download.
    const std::string leftovers[] = {
        temporaryNameFor("http://h.com/cut.mp4", ".mp4", "0123456789abcdef"),
        temporaryNameFor("http://h.com/cut", "", "00000000ffffffff"),
    };
    for (const std::string& leftover : leftovers) writeCacheFile(leftover, "cut short");
    // Kept because this process holds its lock, standing in for a download in another process.
    const std::string peers = temporaryNameFor("http://h.com/peer.mp4", ".mp4", "aaaaaaaaaaaaaaaa");
    writeCacheFile(peers, "under way");
    io::CacheFileLock peer;
    ASSERT_EQ(peer.lock(peers), io::CacheFileLock::LOCKED);
    // Files that exist before the cache does and must survive its sweep.
    const std::string kept[] = {
        std::string(FOLDER) + "/empty.tmp",
        std::string(FOLDER) + "/kept.bin",
        // Not the cache's: upper-case random digits, an extension too long, no digest.
        temporaryNameFor("http://h.com/a", "", "0123456789ABCDEF"),
        temporaryNameFor("http://h.com/a", ".webmx", "0123456789abcdef"),
        std::string(FOLDER) + "/x.0123456789abcdef.tmp",
    };
    for (const std::string& name : kept) writeCacheFile(name, "");

    auto& cache = makeCache();
    // Cached by an earlier run under the name its URL gives it, with its record.
    const std::string creative = url("/files/creative.tmp");
    // The URL's own extension is ".tmp", so the cached file's name ends like a temporary file's.
    const std::string creativePath = cache->getFilePath(creative, "");
    ASSERT_THAT(creativePath, ::testing::EndsWith(".tmp"));
    writeCacheFile(creativePath, "creative");
    // The record holds the byte count, a space, the CRC-32 of the bytes as 8 lower-case hex digits
    // and a newline. For "creative" the count is 8.
    writeCacheFile(creativePath + ".check",
                   lang::formatString("8 %08lx\n", ::crc32(0, reinterpret_cast<const Bytef*>("creative"), 8)));

    const std::string held = url("/files/held.mp4");
    serve("/files/held.mp4", "never answered");
    m_cloud.hold("/files/held.mp4");
    cache->fetch(held, "");
    // By the time the held download's request arrives, the sweep has already run, so the checks
    // below can look at once.
    ASSERT_TRUE(m_cloud.waitForRequests("/files/held.mp4", 1));
    const std::string heldPath = cache->getFilePath(held, "");
    ASSERT_EQ(temporariesOf(heldPath).size(), 1u);
    const std::string heldTemporary = temporariesOf(heldPath)[0];
    for (const std::string& leftover : leftovers) EXPECT_FALSE(exists(leftover)) << leftover;
    EXPECT_TRUE(exists(peers));
    for (const std::string& name : kept) EXPECT_TRUE(exists(name)) << name;
    // Exactly one info line, counting both removed leftovers.
    EXPECT_THAT(env.log().messages(lang::log::INFO, "Ads/ContentCache"),
                ElementsAre(HasSubstr("Removed 2 temporary files left by ended runs")));
    // The creative is still a hit.
    cache->fetch(creative, "");
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_THAT(m_outcomes, ElementsAre(Outcome{creative, true}));
    EXPECT_THAT(m_cloud.requests("/files/creative.tmp"), IsEmpty());
    EXPECT_TRUE(exists(creativePath + ".check"));
    cache->release(creative);

    // A second cache of the folder in the same process spares the running download.
    auto second = lang::makePtr<ContentCache>(FOLDER, 1 << 20);
    bool secondDone = false;
    auto link = lang::event::EventProcessor::getDefault().doListen(
        second->fetchFinished, [&secondDone](const std::string&, bool) { secondDone = true; }, true, nullptr);
    serve("/files/b.png", "png");
    second->fetch(url("/files/b.png"), "");
    // This cache's outcomes go to secondDone rather than m_outcomes, so the loop pumps the
    // processor itself.
    ASSERT_TRUE(jobsync::eventually([&] {
        lang::event::EventProcessor::updateDefault(0.02f);
        return secondDone;
    }));
    EXPECT_TRUE(exists(heldTemporary));
    second->release(url("/files/b.png"));
    link = nullptr;

    // Destroyed with its download under way, the cache takes the temporary file with it.
    m_cache = nullptr;
    EXPECT_FALSE(exists(heldTemporary));
    EXPECT_FALSE(exists(heldPath));
    m_cloud.release("/files/held.mp4");
}

// The end of the process runs in a child of its own: it cannot be undone.
using ContentCacheDeathTest = ContentCacheTest;

// core::shutdown runs inside EXPECT_EXIT's child process, so its effects never reach the other
// tests. The child checks three things: shutdown returns true, the held download's temporary file
// is gone, and a later fetch makes neither a temporary file nor a request. It reports only through
// its exit code, since std::_Exit skips destructors and exit handlers.
TEST_F(ContentCacheDeathTest, ShutdownAbandonsTheDownloadsUnderWayWithTheirTemporaryFiles) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            auto& cache = makeCache();
            const std::string held = url("/files/held.mp4");
            serve("/files/held.mp4", "never answered");
            m_cloud.hold("/files/held.mp4");
            cache->fetch(held, "");
            bool ok = m_cloud.waitForRequests("/files/held.mp4", 1);
            ok = temporariesOf(cache->getFilePath(held, "")).size() == 1 && ok;
            ok = core::shutdown() && temporariesOf(cache->getFilePath(held, "")).empty() && ok;
            // Afterwards the cache's threads are stopped: a fetch starts no download.
            const std::string later = url("/files/later.png");
            cache->fetch(later, "");
            ok = temporariesOf(cache->getFilePath(later, "")).empty() && m_cloud.requests("/files/later.png").empty() && ok;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each fetch adds a reference. getCachedPath on a URL with no file yet drops one. release drops
// one, and at zero the entry is removed (-1). A download that completes after its entry is gone
// puts the entry back with count 0. takeData then returns no bytes and removes the entry.
TEST_F(ContentCacheTest, ReferencesFollowFetchesReleasesAndLateCompletions) {
    auto& cache = makeCache();
    const std::string address = url("/files/ref.png");
    serve("/files/ref.png", "png bytes", 200, 200);
    cache->fetch(address, "");
    cache->fetch(address, "");
    EXPECT_EQ(cache->getReferenceCountForTesting(address), 2);
    // Before completion there is no file: one reference goes.
    EXPECT_EQ(cache->getCachedPath(address), "");
    EXPECT_EQ(cache->getReferenceCountForTesting(address), 1);
    cache->release(address);
    EXPECT_EQ(cache->getReferenceCountForTesting(address), -1);
    cache->release(address); // no entry: nothing
    // The late completion puts the entry back with no reference.
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(cache->getReferenceCountForTesting(address), 0);
    EXPECT_TRUE(cache->takeData(address).empty());
    EXPECT_EQ(cache->getReferenceCountForTesting(address), -1);

    // Two fetches of a cached URL need two releases.
    cache->fetch(address, "");
    cache->fetch(address, "");
    // Four outcomes in total: the two from the late download and these two hits.
    ASSERT_TRUE(waitForOutcomes(4));
    cache->release(address);
    EXPECT_EQ(cache->getReferenceCountForTesting(address), 1);
    cache->release(address);
    EXPECT_EQ(cache->getReferenceCountForTesting(address), -1);
}

} // namespace
} // namespace kcs
