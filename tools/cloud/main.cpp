// tessel-cloud [--port N] [--data FILE] [--catalogue DIR]: serves the loopback cloud on 127.0.0.1
// until SIGINT or SIGTERM, the channel service from the catalogue folder DIR. Prints the base URL,
// then one line per request (method, path, status, milliseconds); never a header value, body, token
// or secret.

#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cloud/CloudServer.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: tessel-cloud [--port N] [--data FILE] [--catalogue DIR]\n");
    return 2;
}

bool parsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    port = std::stoi(text);
    return port <= 65535;
}

} // namespace

int main(int argc, char** argv) {
    // A request body of up to 16 MiB is one buffer on a worker thread. Left to itself the allocator
    // raises its threshold for mapping memory past the first such buffer freed, and keeps the later
    // ones in that worker's arena once freed: a few large bodies then hold hundreds of megabytes.
    // Large buffers stay mapped on their own, and go back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    int port = 0;
    cloud::CloudData data = cloud::CloudData::defaults();
    std::string catalogue;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (option == "--port") {
            if (!parsePort(value, port)) {
                std::fprintf(stderr, "tessel-cloud: bad port\n");
                return 2;
            }
        } else if (option == "--data") {
            std::string error;
            if (!data.overlayFile(value, error)) {
                std::fprintf(stderr, "tessel-cloud: %s\n", error.c_str());
                return 1;
            }
        } else if (option == "--catalogue") {
            catalogue = value;
        } else {
            return usage();
        }
    }

    // Every thread the server starts inherits this mask, so the signals reach only sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    cloud::CloudServer server(std::move(data));
    server.setRequestLogger([](const std::string& line) {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    });
    std::string error;
    if (!catalogue.empty() && !server.loadCatalogue(catalogue, error)) {
        std::fprintf(stderr, "tessel-cloud: %s\n", error.c_str());
        return 1;
    }
    if (!server.start(error, port)) {
        std::fprintf(stderr, "tessel-cloud: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stdout, "%s\n", server.baseUrl().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
