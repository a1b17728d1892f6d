/*
 * Tests CachedURLProtocol, a disk cache for https GET loads, end to end against a loopback cloud
 * server. Requests go out through UrlConnection, the cache takes them and sends its own tagged
 * requests, and LoopbackRelayClass rewrites those to http, fetches them and hands the answers back
 * as https answers. Each load waits for the connection to end and then for the global queues, so
 * the cache file is written before a test looks at the caches folder. Platform log lines are
 * captured so a test can check what the cache decided.
 */
#include "pf/detail/CachedURLProtocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <future>
#include <mutex>

#include "cloud/CloudServer.h"
#include "host/base/AppFolders.h"
#include "host/base/Dispatch.h"
#include "host/base/Files.h"
#include "host/base/PlatformLog.h"
#include "host/net/Cookies.h"
#include "host/net/UrlResponseArchive.h"
#include "testsupport/HostFixture.h"

namespace pf {
namespace {

using namespace std::chrono_literals;
using host::net::UrlCacheStoragePolicy;
using host::net::UrlConnection;
using host::net::UrlError;
using host::net::UrlProtocol;
using host::net::UrlRequest;
using host::net::UrlResponse;

// Set by the relay on its outgoing requests; the relay takes no request that carries it.
constexpr const char* RELAY_TAG = "test.loopback.relay";
// One week in seconds, 7 × 24 × 3600 = 604800, the shortest age the cache is expected to store.
constexpr const char* WEEK = "max-age=604800";

std::string httpToHttps(const std::string& url) {
    return url.rfind("http://", 0) == 0 ? "https://" + url.substr(7) : url;
}

// The network of these tests: takes the tagged https requests that the cache sends out and fetches
// them over http from the loopback cloud, so that no TLS peer is needed. Redirects are handed back
// as redirects of the https load.
class LoopbackRelayClass : public host::net::UrlProtocolClass {
public:
    explicit LoopbackRelayClass(std::string httpsBase) : m_httpsBase(std::move(httpsBase)) {}

    // Takes only requests under the cloud's https base that do not yet carry the relay tag.
    bool canInitWithRequest(const UrlRequest& request) const override {
        return request.url().rfind(m_httpsBase, 0) == 0 && !UrlProtocol::propertyForKey(RELAY_TAG, request);
    }
    std::shared_ptr<UrlProtocol> makeProtocol(const UrlRequest& request,
                                              std::shared_ptr<host::net::UrlProtocolClient> client) const override {
        class Relay : public UrlProtocol,
                      public host::net::UrlConnectionDelegate,
                      public std::enable_shared_from_this<Relay> {
        public:
            using UrlProtocol::UrlProtocol;
            void startLoading() override {
                UrlRequest outgoing = request();
                outgoing.setUrl("http://" + request().url().substr(8));
                UrlProtocol::setProperty(true, RELAY_TAG, outgoing);
                m_connection = UrlConnection::connectionWithRequest(outgoing, shared_from_this());
            }
            void stopLoading() override {
                if (m_connection) m_connection->cancel();
            }
            // The relay's connection is cancelled and the redirect goes back to the cache as a
            // redirect of the https load, with both URLs turned back to https.
            void willSendRequest(UrlConnection& connection, const UrlRequest& next,
                                 const UrlResponse& redirect) override {
                connection.cancel();
                UrlRequest again = request();
                again.setUrl(httpToHttps(next.url()));
                UrlResponse response = redirect;
                response.url = httpToHttps(response.url);
                client()->wasRedirectedToRequest(*this, again, response);
            }
            void didReceiveResponse(UrlConnection&, const UrlResponse& response) override {
                UrlResponse secure = response;
                secure.url = httpToHttps(secure.url);
                // Answers are passed on as storable by the system cache; the tests then check what
                // the cache itself sets on the outer connection.
                client()->didReceiveResponse(*this, secure, UrlCacheStoragePolicy::ALLOWED);
            }
            void didReceiveData(UrlConnection&, const void* data, size_t size) override {
                client()->didLoadData(*this, data, size);
            }
            void didFailWithError(UrlConnection&, const UrlError& error) override {
                client()->didFailWithError(*this, error);
            }
            void connectionDidFinishLoading(UrlConnection&) override { client()->didFinishLoading(*this); }

        private:
            std::shared_ptr<UrlConnection> m_connection;
        };
        return std::make_shared<Relay>(request, std::move(client));
    }

private:
    std::string m_httpsBase;
};

// One connection's load to its end.
class Load : public host::net::UrlConnectionDelegate {
public:
    void willSendRequest(UrlConnection&, const UrlRequest& request, const UrlResponse& response) override {
        // Delegate calls may arrive off the test thread, so every field is written under the
        // mutex.
        std::lock_guard lock(m_mutex);
        redirects.push_back(std::to_string(response.statusCode) + " " + request.url());
    }
    void didReceiveResponse(UrlConnection&, const UrlResponse& r) override {
        std::lock_guard lock(m_mutex);
        response = r;
    }
    void didReceiveData(UrlConnection&, const void* data, size_t size) override {
        std::lock_guard lock(m_mutex);
        body.append(static_cast<const char*>(data), size);
    }
    void didFailWithError(UrlConnection&, const UrlError& e) override {
        std::lock_guard lock(m_mutex);
        error = e;
        // The promise is set once, on failure or on finish, whichever ends the load.
        m_done.set_value();
    }
    void connectionDidFinishLoading(UrlConnection&) override {
        std::lock_guard lock(m_mutex);
        m_done.set_value();
    }
    // Gives up after 60 seconds, so a hung load fails the test instead of blocking it.
    bool wait() { return m_ended.wait_for(60s) == std::future_status::ready; }

    std::vector<std::string> redirects;
    std::optional<UrlResponse> response;
    std::string body;
    std::optional<UrlError> error;

private:
    std::mutex m_mutex;
    std::promise<void> m_done;
    // Declared after the promise, because members are initialised in order and the future is taken
    // from it.
    std::future<void> m_ended = m_done.get_future();
};

class CachedURLProtocolTest : public testsupport::HostTest {
protected:
    void SetUp() override {
        // The https base carries the server's port, which is only known once the server has
        // started.
        ASSERT_TRUE(cloud.start());
        httpsBase = "https://127.0.0.1:" + std::to_string(cloud.port());
        ASSERT_TRUE(host::net::url_protocols::registerClass(std::make_shared<LoopbackRelayClass>(httpsBase)));
        ASSERT_TRUE(host::net::url_protocols::registerClass(CachedURLProtocol::protocolClass()));
        // Captures every platform log line so tests can look for the cache's messages.
        host::base::setPlatformLogSink([this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        });
    }
    void TearDown() override {
        // Unregisters the protocols and drains the queues before the server stops, so no cache
        // write is still running against a stopped server.
        host::net::url_protocols::unregisterAllForTesting();
        EXPECT_TRUE(host::base::waitForGlobalQueues(60000));
        host::base::setPlatformLogSink(nullptr);
        // Deletes cookies set by answers such as /login and /session, which would otherwise be
        // sent with the next test's requests.
        host::net::CookieStorage::sharedHTTPCookieStorage().deleteAllCookiesForTesting();
        cloud.stop();
    }

    // Loads `path` of the cloud over https through a connection, and waits for the cache's write.
    std::shared_ptr<Load> load(const std::string& path, const std::function<void(UrlRequest&)>& edit = nullptr) {
        auto result = std::make_shared<Load>();
        UrlRequest request(httpsBase + path);
        if (edit) edit(request);
        // The connection is kept in the fixture so a test can read its cache storage policy
        // afterwards.
        connection = UrlConnection::connectionWithRequest(request, result);
        EXPECT_TRUE(result->wait()) << path;
        // The cache writes its file on a global queue after the client has seen the end, so checks
        // of the folder must wait for that queue too.
        EXPECT_TRUE(host::base::waitForGlobalQueues(60000));
        return result;
    }
    std::string cacheFile(const std::string& path) {
        // Builds the path from the https URL, the one the cache keys its files by.
        return CachedURLProtocol::cachePathForRequest(UrlRequest(httpsBase + path));
    }
    bool cached(const std::string& path) { return std::filesystem::exists(cacheFile(path)); }
    void answer(const std::string& path, cloud::HeaderList headers, std::string body = "payload", int status = 200,
                int times = 1) {
        // Every scripted answer is plain text; by default it is answered once, with status 200 and
        // body "payload".
        headers.emplace_back("Content-Type", "text/plain");
        cloud.script(path, {{status, std::move(headers), std::move(body), 0, false, times}});
    }
    std::vector<std::string> log() {
        // Returns a copy taken under the lock, since the sink may append from another thread.
        std::lock_guard lock(logMutex);
        return logLines;
    }
    bool logged(const std::string& line) {
        auto lines = log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    cloud::CloudServer cloud;
    std::string httpsBase;
    std::shared_ptr<UrlConnection> connection;
    std::mutex logMutex;
    std::vector<std::string> logLines; // guarded by logMutex
};

TEST_F(CachedURLProtocolTest, OnlyHttpsGetsWithoutTheTagAreTaken) {
    auto request = [](const std::string& url, const std::string& method, bool tagged) {
        UrlRequest r(url);
        r.setHttpMethod(method);
        if (tagged) UrlProtocol::setProperty(true, CachedURLProtocol::TAG_PROPERTY, r);
        return r;
    };
    struct Case {
        UrlRequest request;
        bool taken;
    };
    const Case cases[] = {
        {request("https://cdn.example/a.png", "GET", false), true},
        {request("https://cdn.example/a.png", "", false), true}, // no method is GET
        {request("http://cdn.example/a.png", "GET", false), false},
        {request("HTTPS://cdn.example/a.png", "GET", false), false},
        {request("https://cdn.example/a.png", "POST", false), false},
        {request("https://cdn.example/a.png", "HEAD", false), false},
        {request("https://cdn.example/a.png", "GET", true), false},
        {request("not a url", "GET", false), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CachedURLProtocol::canInitWithRequest(c.request), c.taken) << c.request.url() << " "
                                                                            << c.request.httpMethod();
    }
}

TEST_F(CachedURLProtocolTest, MaxAgeReadsTheNumberUpToTheNextComma) {
    // Digits are read after "max-age=", skipping a leading space and plus sign and stopping at the
    // first non-digit. A negative value gives 0, and a value above the 32-bit range is clamped to
    // UINT32_MAX.
    const std::pair<const char*, uint32_t> cases[] = {
        {"max-age=604800", 604800},
        {"max-age=604799", 604799},
        {"public, max-age=31536000, immutable", 31536000},
        {"no-cache", 0},
        {"", 0},
        {"max-age=-1", 0},        // not a huge unsigned age
        {"max-age=-99999999999", 0},
        {"max-age= +42", 42},
        {"max-age=12abc", 12},
        {"max-age=", 0},
        {"max-age=99999999999", UINT32_MAX},
    };
    for (const auto& [value, age] : cases) EXPECT_EQ(CachedURLProtocol::maxAge(value), age) << value;
}

TEST_F(CachedURLProtocolTest, TheCacheFileIsTheMd5OfTheUrlInTheCachesFolder) {
    // Two URLs that differ only in their query give two different file names in the caches folder.
    EXPECT_EQ(CachedURLProtocol::cachePathForRequest(UrlRequest("https://cdn.example/a.png?v=1")),
              host::base::cachesFolder() + "/60326d0ba23a74a22d42f335a4e98ff2");
    EXPECT_EQ(CachedURLProtocol::cachePathForRequest(UrlRequest("https://cdn.example/a.png?v=2")),
              host::base::cachesFolder() + "/3da9a11bbc41389ffb1f15b81d1f3e3d");

    // Without a data root there is no folder: answers pass through and nothing is written.
    for (const char* variable : {host::base::DATA_ROOT_VARIABLE, "XDG_DATA_HOME", "HOME"}) env.setEnv(variable, nullptr);
    // With every variable that the data root could come from unset, the cache path is empty.
    EXPECT_EQ(CachedURLProtocol::cachePathForRequest(UrlRequest("https://cdn.example/a.png?v=1")), "");
    answer("/rootless", {{"Cache-Control", WEEK}}, "through");
    EXPECT_EQ(load("/rootless")->body, "through");
    // The logged URLs lack the port, so these checks match whichever port the server got.
    EXPECT_TRUE(logged("CachedURLProtocol connectionDidFinishLoading: https://127.0.0.1/rootless, save toDisk: YES"));
}

TEST_F(CachedURLProtocolTest, AStoredAnswerIsServedWithoutTheNetworkEvenOffline) {
    answer("/logo.png", {{"Cache-Control", "public, max-age=31536000, immutable"}}, "PNG bytes");
    auto first = load("/logo.png");
    EXPECT_FALSE(first->error);
    EXPECT_EQ(first->body, "PNG bytes");
    // Once the cache has stored an answer, the outer connection is told not to store it as well.
    EXPECT_EQ(connection->cacheStoragePolicy(), UrlCacheStoragePolicy::NOT_ALLOWED);
    ASSERT_TRUE(cached("/logo.png"));
    struct stat info;
    ASSERT_EQ(::stat(cacheFile("/logo.png").c_str(), &info), 0);
    // The cache file is readable and writable only by its owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file is left beside the finished cache file.
    for (const auto& entry : std::filesystem::directory_iterator(host::base::cachesFolder())) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(cloud.requests("/logo.png").size(), 1u);

    cloud.clearRequests();
    auto second = load("/logo.png");
    EXPECT_EQ(second->body, "PNG bytes");
    ASSERT_TRUE(second->response);
    EXPECT_EQ(second->response->statusCode, 200);
    EXPECT_EQ(second->response->url, httpsBase + "/logo.png");
    EXPECT_EQ(second->response->allHeaderFields, first->response->allHeaderFields);
    // The second load is served from disk: the server sees no request at all, yet the status, URL
    // and headers are the same as the first time.
    EXPECT_TRUE(cloud.requests().empty());
    EXPECT_EQ(connection->cacheStoragePolicy(), UrlCacheStoragePolicy::NOT_ALLOWED);

    // With the server stopped, the stored answer must still come back without an error.
    cloud.stop(); // offline
    auto offline = load("/logo.png");
    EXPECT_FALSE(offline->error);
    EXPECT_EQ(offline->body, "PNG bytes");

    EXPECT_TRUE(logged("CachedURLProtocol startLoading: https://127.0.0.1/logo.png from cache: NO"));
    EXPECT_TRUE(logged("CachedURLProtocol connectionDidFinishLoading: https://127.0.0.1/logo.png, save toDisk: YES"));
    EXPECT_TRUE(logged("CachedURLProtocol startLoading: https://127.0.0.1/logo.png from cache: YES"));
    EXPECT_TRUE(logged("CachedURLProtocol dealloc https://127.0.0.1/logo.png"));
}

TEST_F(CachedURLProtocolTest, OnlyAnswersCacheableForAWeekOrMoreAreStored) {
    struct Case {
        const char* path;
        cloud::HeaderList headers;
        bool stored;
    };
    const Case cases[] = {
        {"/week", {{"Cache-Control", "max-age=604800"}}, true},
        {"/almost", {{"Cache-Control", "max-age=604799"}}, false},
        {"/year", {{"Cache-Control", "public, max-age=31536000, immutable"}}, true},
        {"/nocache", {{"Cache-Control", "no-cache"}}, false},
        {"/none", {}, false},
        {"/negative", {{"Cache-Control", "max-age=-1"}}, false},
    };
    for (const Case& c : cases) {
        answer(c.path, c.headers);
        auto result = load(c.path);
        EXPECT_EQ(result->body, "payload") << c.path;
        EXPECT_EQ(cached(c.path), c.stored) << c.path;
        // Answers the cache does not store are left storable by the system cache, and stored ones
        // are not.
        EXPECT_EQ(connection->cacheStoragePolicy(),
                  c.stored ? UrlCacheStoragePolicy::NOT_ALLOWED : UrlCacheStoragePolicy::ALLOWED)
            << c.path;
        EXPECT_TRUE(logged(std::string("CachedURLProtocol connectionDidFinishLoading: https://127.0.0.1") + c.path +
                           ", save toDisk: " + (c.stored ? "YES" : "NO")));
    }
}

TEST_F(CachedURLProtocolTest, AnswersForOneUserOrThatMustNotBeKeptAreNeverStored) {
    struct Case {
        const char* path;
        cloud::HeaderList headers;
        int status;
        std::function<void(UrlRequest&)> edit;
    };
    const Case cases[] = {
        {"/missing", {{"Cache-Control", WEEK}}, 404, nullptr},
        {"/created", {{"Cache-Control", WEEK}}, 201, nullptr},
        {"/login", {{"Cache-Control", WEEK}, {"Set-Cookie", "sid=abc; Path=/login"}}, 200, nullptr},
        {"/nostore", {{"Cache-Control", "max-age=604800, no-store"}}, 200, nullptr},
        {"/private", {{"Cache-Control", "Private, max-age=604800"}}, 200, nullptr},
        {"/authorized", {{"Cache-Control", WEEK}}, 200, [](UrlRequest& r) { r.setValue("Bearer t", "Authorization"); }},
        {"/cookie", {{"Cache-Control", WEEK}}, 200, [](UrlRequest& r) { r.setValue("sid=abc", "Cookie"); }},
    };
    for (const Case& c : cases) {
        answer(c.path, c.headers, "payload", c.status);
        auto result = load(c.path, c.edit);
        EXPECT_EQ(result->body, "payload") << c.path;
        EXPECT_FALSE(cached(c.path)) << c.path;
    }

    // A cookie that the jar holds for the URL goes with the request: that answer is not kept either.
    answer("/session", {{"Cache-Control", "no-cache"}, {"Set-Cookie", "jar=1; Path=/"}});
    load("/session");
    answer("/profile", {{"Cache-Control", WEEK}});
    load("/profile");
    // The cookie from /session goes out with /profile from the jar, without the test adding it,
    // and that alone keeps /profile from being stored.
    EXPECT_EQ(cloud.requests("/profile").at(0).header("Cookie"), "jar=1");
    EXPECT_FALSE(cached("/profile"));
}

TEST_F(CachedURLProtocolTest, ARedirectedLoadIsNotStoredUnderItsOwnUrl) {
    cloud.script("/old", {{302, {{"Location", cloud.baseUrl() + "/new"}, {"Cache-Control", WEEK}}, "", 0, false, 1}});
    // The relay's own connection follows the redirect before the relay hands it back, so /new is
    // asked twice.
    answer("/new", {{"Cache-Control", WEEK}}, "final", 200, cloud::ScriptedAnswer::ALWAYS);
    auto result = load("/old");
    EXPECT_FALSE(result->error);
    EXPECT_EQ(result->body, "final");
    // The client sees one redirect, to the https form of /new, and the final body.
    EXPECT_EQ(result->redirects, std::vector<std::string>{"302 " + httpsBase + "/new"});
    EXPECT_FALSE(cached("/old"));
    EXPECT_TRUE(cached("/new")); // the answer of /new, loaded as a request of its own
    EXPECT_TRUE(logged("CachedURLProtocol originRequest: https://127.0.0.1/old willSendRedirectRequest: "
                       "https://127.0.0.1/new"));
}

TEST_F(CachedURLProtocolTest, TwoQueryStringsGiveTwoFiles) {
    answer("/a.png", {{"Cache-Control", WEEK}}, "one");
    answer("/a.png", {{"Cache-Control", WEEK}}, "two");
    load("/a.png?v=1");
    load("/a.png?v=2");
    ASSERT_NE(cacheFile("/a.png?v=1"), cacheFile("/a.png?v=2"));
    EXPECT_TRUE(cached("/a.png?v=1"));
    EXPECT_TRUE(cached("/a.png?v=2"));
    EXPECT_EQ(load("/a.png?v=1")->body, "one");
    EXPECT_EQ(load("/a.png?v=2")->body, "two");
    // Each query string was fetched from the server once; the later loads of both come from their
    // own files.
    EXPECT_EQ(cloud.requests("/a.png").size(), 2u);
}

TEST_F(CachedURLProtocolTest, ABodyPastTheCapIsPassedOnButNotStored) {
    // One byte past MAX_BODY_BYTES is still delivered in full to the client but is not written; a
    // body of exactly the cap is written.
    const std::string large(CachedURLProtocol::MAX_BODY_BYTES + 1, 'x');
    answer("/large", {{"Cache-Control", WEEK}}, large);
    auto result = load("/large");
    EXPECT_EQ(result->body.size(), large.size());
    EXPECT_FALSE(cached("/large"));

    const std::string atCap(CachedURLProtocol::MAX_BODY_BYTES, 'y');
    answer("/cap", {{"Cache-Control", WEEK}}, atCap);
    load("/cap");
    EXPECT_TRUE(cached("/cap"));
}

TEST_F(CachedURLProtocolTest, TheOldestCacheFilesGoWhenTheFolderPassesItsCap) {
    const std::string folder = host::base::cachesFolder();
    // Sparse files: their sizes count without taking the disk.
    auto makeFile = [&](const std::string& name, off_t size, time_t modified) {
        const std::string path = folder + "/" + name;
        // ftruncate gives the file its size without writing data, and utimensat then sets both its
        // access and its modification time to `modified`.
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        struct timespec times[2] = {{modified, 0}, {modified, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const off_t mb = 1024 * 1024;
    const std::string oldest(32, 'a'), middle(32, 'b'), newest(32, 'c');
    // 20 + 20 + 9 MB of cache files, ordered by age through their modification times.
    makeFile(oldest, 20 * mb, 1000);
    makeFile(middle, 20 * mb, 2000);
    makeFile(newest, 9 * mb, 3000);
    // Neither of these names is a 32-character lower-case digest, so the cache neither counts them
    // nor removes them; counted, their 200 MB would push it over any cap.
    makeFile("content-cache.bin", 100 * mb, 10);     // not ours: neither counted nor removed
    makeFile(std::string(32, 'A'), 100 * mb, 10);    // not a lower-case digest

    // Adding half a megabyte makes 49.5 MB, which stays under the cap, so nothing goes.
    answer("/fits", {{"Cache-Control", WEEK}}, std::string(512 * 1024, 'z'));
    load("/fits");
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + oldest)); // 49.5 MB in all: under the cap

    answer("/overflows", {{"Cache-Control", WEEK}}, std::string(1024 * 1024, 'z'));
    // One more megabyte makes 50.5 MB, which passes the cap. Only the oldest file, modified at
    // 1000, is removed, and that is enough to get back under the cap.
    load("/overflows");
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + oldest));
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + middle));
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + newest));
    EXPECT_TRUE(cached("/fits"));
    EXPECT_TRUE(cached("/overflows"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/content-cache.bin"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + std::string(32, 'A')));
}

TEST_F(CachedURLProtocolTest, ADamagedCacheFileIsTreatedAsAbsentAndReplaced) {
    // Needed so that CachedURLData can be unarchived when the replacement file is checked below.
    CachedURLData::registerClasses();
    answer("/data.json", {{"Cache-Control", WEEK}}, "{\"fresh\":true}", 200, cloud::ScriptedAnswer::ALWAYS);
    load("/data.json");
    std::string good;
    ASSERT_TRUE(host::base::readWholeFile(cacheFile("/data.json"), good));

    auto archiveOf = [](std::shared_ptr<host::base::Archivable> root) {
        auto data = host::base::KeyedArchiver::archivedDataWithRootObject(root);
        return std::string(data.begin(), data.end());
    };
    std::string flipped = good;
    // Changes one bit in the archived class name, so it no longer names CachedURLData.
    flipped[flipped.find("CachedURLData") + 2] ^= 0x01;
    std::string badBody = good;
    // Renames the "$data" key to "$url", so the archive still parses but its body is under the
    // wrong key.
    badBody.replace(badBody.find("\"$data\""), 7, "\"$url\"");
    const std::pair<const char*, std::string> damages[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"flipped byte", flipped},
        {"body of the wrong kind", badBody},
        {"wrong type", archiveOf(std::make_shared<host::net::ArchivedUrlResponse>(
                           UrlResponse{200, httpsBase + "/data.json", {}}))},
        {"not an archive", "\x89PNG\r\n"},
    };
    for (const auto& [name, bytes] : damages) {
        SCOPED_TRACE(name);
        // Each damaged file replaces the good one through an atomic write before the load.
        ASSERT_TRUE(host::base::writeFileAtomically(cacheFile("/data.json"), bytes));
        // Requests and log lines are cleared, so each kind of damage is judged on its own load.
        cloud.clearRequests();
        {
            std::lock_guard lock(logMutex);
            logLines.clear();
        }
        auto result = load("/data.json");
        EXPECT_FALSE(result->error);
        EXPECT_EQ(result->body, "{\"fresh\":true}");
        // Exactly one request reaches the server: the damaged file is not served, and the load
        // goes to the network instead.
        EXPECT_EQ(cloud.requests("/data.json").size(), 1u);
        EXPECT_TRUE(logged("CachedURLProtocol startLoading: https://127.0.0.1/data.json from cache: NO"));
        std::string replaced;
        ASSERT_TRUE(host::base::readWholeFile(cacheFile("/data.json"), replaced));
        // The file written after that load must unarchive as a CachedURLData holding the fresh
        // body.
        auto entry = host::base::KeyedUnarchiver::unarchiveObjectOfClass<CachedURLData>(
            host::base::Data(replaced.begin(), replaced.end()));
        ASSERT_TRUE(entry);
        EXPECT_EQ(std::string(entry->data().begin(), entry->data().end()), "{\"fresh\":true}");
    }
}

TEST_F(CachedURLProtocolTest, ANetworkFailureReachesTheClientAndWritesNothing) {
    // An answer that the server breaks off, so the load ends in an error instead of a finish.
    cloud.script("/broken", {{200, {{"Cache-Control", WEEK}, {"Content-Type", "text/plain"}}, "cut", 0, true, 1}});
    auto result = load("/broken");
    ASSERT_TRUE(result->error);
    EXPECT_FALSE(cached("/broken"));
    // No "save toDisk: YES" line may appear, since a failed load must not reach the write.
    EXPECT_FALSE(logged("CachedURLProtocol connectionDidFinishLoading: https://127.0.0.1/broken, save toDisk: YES"));
}

} // namespace
} // namespace pf
