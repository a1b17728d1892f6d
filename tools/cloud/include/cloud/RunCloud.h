#pragma once

#include <map>
#include <memory>
#include <string>

#include "cloud/CloudData.h"
#include "cloud/CloudServer.h"

namespace cloud {

// What a program needs to start the cloud inside itself for a run of the app without a network.
//
// The run file is one JSON object:
//   "app"         the app id (required)
//   "config"      its remote configuration: string, number or bool values
//   "adRotation"  per placement, the ad service's answers in turn: fixture names ("vast-5s", ...)
//                 or JSON objects (see CloudServer::setAdRotation)
// It holds no secret: the app gets a fresh one for every run.
struct RunCloudOptions {
    std::string runFile;
    // The channel service's catalogue folder (cloud/Catalogue.h); empty for none.
    std::string catalogueDirectory;
    // Set over the run file's configuration, for values only the program knows (its own version as
    // the minimum version, say).
    std::map<std::string, ConfigValue> config;
};

// The cloud of one run: the app of the run file with its configuration and a fresh secret, the
// default user, the catalogue and the ad rotations, served on 127.0.0.1 on a free port until the
// object goes. Start and destroy on one thread; the server itself is thread-safe.
class RunCloud {
public:
    // Reads the run file and the catalogue and starts the server. Null with `error` set (naming the
    // file and the member at fault, never the secret) when a step fails.
    static std::unique_ptr<RunCloud> start(const RunCloudOptions& options, std::string& error);
    // Stops the server.
    ~RunCloud();
    RunCloud(const RunCloud&) = delete;
    RunCloud& operator=(const RunCloud&) = delete;

    CloudServer& server() { return *m_server; }
    // "http://127.0.0.1:PORT".
    std::string baseUrl() const { return m_server->baseUrl(); }
    const std::string& appId() const { return m_appId; }
    // The app's client secret for this run (random, 32 hexadecimal digits), for the client's
    // identity only: never print or log it.
    const std::string& clientSecret() const { return m_clientSecret; }

private:
    RunCloud() = default;

    std::unique_ptr<CloudServer> m_server;
    std::string m_appId;
    std::string m_clientSecret;
};

} // namespace cloud
