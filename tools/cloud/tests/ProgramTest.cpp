/*
 * Runs the tessel-cloud executable as a child process and checks its command-line behaviour. It
 * prints its base URL as its first line and serves until SIGTERM or SIGINT, then exits 0. It logs
 * each request by method, path and status without printing tokens, secrets, installation ids or
 * uploaded messages. It exits 1 with a message on bad data, a taken port or an unreadable
 * catalogue. Program spawns the child with standard output and error merged into one pipe;
 * readLine and finish read that pipe against deadlines, and the destructor kills and reaps any
 * child still running.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "CloudTestSupport.h"
#include "testsupport/Paths.h"
#include "testsupport/TempDir.h"

// posix_spawn is handed this so the child inherits the test's environment.
extern char** environ;

namespace cloud::test {
namespace {

// tessel-cloud run as a child process, its standard output and error read through one pipe.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        int fds[2];
        // O_CLOEXEC keeps both pipe ends out of the child after exec. The dup2 copies on 1 and 2
        // are new descriptors without the flag, so only they survive in the child.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // The program path becomes argv[0]; args is taken by value, so the insert never touches
        // the caller's vector.
        args.insert(args.begin(), TESSEL_CLOUD_PROGRAM);
        std::vector<char*> argv;
        // data() gives the mutable char* that posix_spawn's argv expects; the strings in args
        // outlive the call.
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's write end is already closed, so once the child exits the read end reports
        // end of file instead of blocking.
        m_out = fds[0];
        if (spawned != 0) throw std::runtime_error("spawn");
    }
    ~Program() {
        // finish sets m_pid to -1 after reaping, so a child already collected is neither signalled
        // nor waited for again.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
    }

    // The next line of output, waiting at most `timeoutMillis`; empty at the end or on time-out.
    std::string readLine(int timeoutMillis = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        // Reads until a full line is buffered, or until readSome gives up on the deadline, end of
        // file or an error.
        while (m_buffer.find('\n') == std::string::npos && readSome(deadline)) {
        }
        const size_t end = m_buffer.find('\n');
        // An empty line and a time-out both come back as the empty string.
        if (end == std::string::npos) return {};
        std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return line;
    }

    // Everything until the program closes its output, then its exit status (-1 when it did not end).
    int finish(std::string& rest, int timeoutMillis = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        // Drains output until end of file or the deadline, so rest holds whatever readLine has not
        // consumed.
        while (readSome(deadline)) {
        }
        rest = m_buffer;
        int status = 0;
        // Polls waitpid without blocking once a millisecond, so this wait adds about timeoutMillis
        // milliseconds on top of the reading time.
        for (int i = 0; i < timeoutMillis; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // A death by signal is reported as 128 plus the signal number, e.g. 137 for
                // SIGKILL's 9, so it can never equal the exit codes 0 or 1 the tests expect.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(1000);
        }
        return -1;
    }

    void signal(int number) { ::kill(m_pid, number); }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is recomputed on each call, so repeated calls share one deadline.
        if (left.count() <= 0) return false;
        pollfd fd{m_out, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof(chunk));
        // Zero means end of file: every write end has closed.
        if (n <= 0) return false;
        m_buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

TEST(ProgramTest, ServesUntilTerminatedAndPrintsNoTokenSecretOrBody) {
    testsupport::TempDir dir;
    dir.write("data.json", R"({"apps": [{"id": "app1", "secret": "0123456789ABCDEF0123456789ABCDEF"}]})");
    Program program({"--data", dir.file("data.json")});
    // The first line the program prints is its base URL, with the port it bound.
    const std::string baseUrl = program.readLine();
    ASSERT_EQ(baseUrl.rfind("http://127.0.0.1:", 0), 0u) << baseUrl;

    httplib::Client client(baseUrl);
    const std::string installation = "installation-secret-looking-value";
    auto login = client.Post("/session/1/apps/app1/sessions",
                             loginBody(accessParameters("app1", VECTOR_SECRET, installation), nullptr).dump(),
                             "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200) << login->body;
    const json answer = json::parse(login->body);
    const std::string token = answer["userAuth"]["accessToken"];
    const std::string message = "upload-message-body-text";
    auto upload = client.Post("/session/1/apps/app1/test_devices/AbCdEf/logs", {{"X-Access-Token", token}},
                              json{{"logs", {{{"level", "ERROR"}, {"message", message}, {"tag", "t"}, {"time", 1}}}}}.dump(),
                              "application/json");
    ASSERT_EQ(upload->status, 204);

    program.signal(SIGTERM);
    std::string output;
    EXPECT_EQ(program.finish(output), 0);
    EXPECT_NE(output.find("POST /session/1/apps/app1/sessions 200 "), std::string::npos) << output;
    EXPECT_NE(output.find("POST /session/1/apps/app1/test_devices/AbCdEf/logs 204 "), std::string::npos) << output;
    // Tokens, app secrets, the salt, the installation id and the uploaded message must appear
    // nowhere in the combined output, even though the request lines do.
    for (const std::string& secret : {std::string(CloudServer::TOKEN_MARKER), std::string(VECTOR_SECRET),
                                      std::string(VECTOR_SALT), installation, message, token}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in: " << output;
    }
}

TEST(ProgramTest, StopsOnInterrupt) {
    Program program({});
    // Waiting for the first line makes sure the program is serving before the signal arrives.
    ASSERT_FALSE(program.readLine().empty());
    program.signal(SIGINT);
    std::string output;
    EXPECT_EQ(program.finish(output), 0);
}

TEST(ProgramTest, BadDataOrATakenPortEndsWithAMessage) {
    testsupport::TempDir dir;
    dir.write("nested.json", R"({"apps": [{"id": "a", "secret": "hidden-secret", "config": {"deep": {"x": 1}}}]})");
    {
        Program program({"--data", dir.file("nested.json")});
        std::string output;
        // A config value that is itself an object makes start-up fail. The message names the key
        // but must not echo the app's secret.
        EXPECT_EQ(program.finish(output), 1);
        EXPECT_NE(output.find("config value \"deep\""), std::string::npos) << output;
        EXPECT_EQ(output.find("hidden-secret"), std::string::npos) << output;
    }
    // An in-process server holds the port for the whole of the child's run, so the child's attempt
    // to listen on it fails.
    CloudServer taken;
    ASSERT_TRUE(taken.start());
    Program program({"--port", std::to_string(taken.port())});
    std::string output;
    EXPECT_EQ(program.finish(output), 1);
    EXPECT_NE(output.find("cannot listen on 127.0.0.1:" + std::to_string(taken.port())), std::string::npos)
        << output;
}

TEST(ProgramTest, ServesTheCatalogueFolderItIsGiven) {
    {
        Program program({"--catalogue", "/nonexistent-catalogue"});
        std::string output;
        EXPECT_EQ(program.finish(output), 1);
        EXPECT_NE(output.find("cannot read /nonexistent-catalogue/catalogue.json"), std::string::npos) << output;
    }
    Program program({"--catalogue", testsupport::buildPath("tools/cloud/catalogue")});
    const std::string baseUrl = program.readLine();
    ASSERT_EQ(baseUrl.rfind("http://127.0.0.1:", 0), 0u) << baseUrl;
    httplib::Client client(baseUrl);
    auto playlist = client.Get("/static/videos/v-meadow-1/index.m3u8");
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->status, 200);
    // rfind from 0 checks that the playlist begins with the HLS header line.
    EXPECT_EQ(playlist->body.rfind("#EXTM3U\n", 0), 0u);
}

} // namespace
} // namespace cloud::test
