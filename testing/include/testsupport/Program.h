#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

// This process's environment, less the variables whose names begin with one of `dropPrefixes`.
inline std::vector<std::string> environmentWithout(std::initializer_list<std::string_view> dropPrefixes) {
    std::vector<std::string> kept;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        bool drop = false;
        for (auto prefix : dropPrefixes) drop = drop || entry.starts_with(prefix);
        if (!drop) kept.emplace_back(entry);
    }
    return kept;
}

// Starts the program `argv[0]` with `argv` and exactly `environment`, its standard output and
// error written into the files `outPath` and `errPath`, in `workDirectory` (empty: this one).
// Answers its process id, or -1 when it could not be started.
inline pid_t startProgram(std::vector<std::string> argv, std::vector<std::string> environment,
                          const std::string& outPath, const std::string& errPath, const std::string& workDirectory) {
    std::vector<char*> argvp, envp;
    for (auto& a : argv) argvp.push_back(a.data());
    argvp.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || (!workDirectory.empty() && ::chdir(workDirectory.c_str()) != 0)) ::_exit(127);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(argvp[0], argvp.data(), envp.data());
        ::_exit(127);
    }
    return pid < 0 ? -1 : pid;
}

// Waits for the end of the program `pid` that startProgram started, killing it after
// `timeoutSeconds`. Answers its exit code, or 128 + the signal when a signal ended it.
inline int waitForProgram(pid_t pid, int timeoutSeconds) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// startProgram, then waitForProgram; -1 when the program could not be started.
inline int runProgram(std::vector<std::string> argv, std::vector<std::string> environment, const std::string& outPath,
                      const std::string& errPath, const std::string& workDirectory, int timeoutSeconds) {
    const pid_t pid = startProgram(std::move(argv), std::move(environment), outPath, errPath, workDirectory);
    return pid < 0 ? -1 : waitForProgram(pid, timeoutSeconds);
}

} // namespace testsupport
