// A test program: runs one upload pass of the dispatcher over the stored-log file of a given
// application-data folder, and kills itself with SIGKILL just before the Nth operation on a file of
// that folder (opening, writing, synchronising, truncating, closing, renaming, removing). With N 0 it
// runs the pass to its end and exits with 0.
//
//   analytics_killed_pass <base URL> <app-data folder> <access token> <N>
//
// Linked with the linker's --wrap for each of those calls, so only the project's own code (the
// static libraries) is counted: the runtime's own files and the network never are.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "AnalyticsTestSupport.h"
#include "analytics/EventDispatcher.h"
#include "analytics/EventQueue.h"
#include "io/FileSystem.h"
#include "lang/event/EventProcessor.h"

namespace {

std::string g_root;
long g_killAt = 0;
std::atomic<long> g_operations{0};
std::mutex g_mutex;
std::set<int> g_files;

bool underRoot(const char* path) {
    return !g_root.empty() && path && std::strncmp(path, g_root.c_str(), g_root.size()) == 0;
}

bool tracked(int fd) {
    std::lock_guard lock(g_mutex);
    return g_files.count(fd) != 0;
}

// Counts one operation on a file of the folder; the Nth never happens.
void step() {
    if (++g_operations == g_killAt) ::raise(SIGKILL);
}

} // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_fsync(int fd);
int __real_ftruncate(int fd, off_t length);
int __real_close(int fd);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    const bool counted = underRoot(path);
    if (counted) step();
    const int fd = __real_open(path, flags, mode);
    if (counted && fd >= 0) {
        std::lock_guard lock(g_mutex);
        g_files.insert(fd);
    }
    return fd;
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
    if (tracked(fd)) step();
    return __real_write(fd, data, size);
}

int __wrap_fsync(int fd) {
    if (tracked(fd)) step();
    return __real_fsync(fd);
}

int __wrap_ftruncate(int fd, off_t length) {
    if (tracked(fd)) step();
    return __real_ftruncate(fd, length);
}

int __wrap_close(int fd) {
    if (tracked(fd)) {
        step();
        std::lock_guard lock(g_mutex);
        g_files.erase(fd);
    }
    return __real_close(fd);
}

int __wrap_rename(const char* from, const char* to) {
    if (underRoot(from) || underRoot(to)) step();
    return __real_rename(from, to);
}

int __wrap_unlink(const char* path) {
    if (underRoot(path)) step();
    return __real_unlink(path);
}
}

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <base URL> <app-data folder> <access token> <N>\n", argv[0]);
        return 2;
    }
    io::AppDataFileSystem::setRootPath(argv[2]);
    g_root = io::AppDataFileSystem::getRootPath();
    g_killAt = std::atol(argv[4]);

    auto session = std::make_shared<kcs::analytics::test::FakeSession>(argv[1], argv[3]);
    kcs::analytics::EventQueue queue(30);
    bool completed = false;
    {
        kcs::analytics::EventDispatcher dispatcher(session, &queue, 60000, 5000000);
        dispatcher.setWaitBoundsForTesting(3000, 3000);
        dispatcher.enableUploadsForTesting();
        std::atomic<bool> done{false};
        std::thread pass([&] {
            dispatcher.processEvents(0.8f, 0);
            done = true;
        });
        // The answers arrive on the event thread, which is this one.
        while (!done) {
            lang::event::EventProcessor::updateDefault(0.016f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pass.join();
        completed = true;
    }
    std::printf("%ld\n", g_operations.load());
    return completed ? 0 : 1;
}
