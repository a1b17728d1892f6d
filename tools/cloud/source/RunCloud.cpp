/*
 * Turns a JSON run file into a running CloudServer for one app. The whole file is read and checked
 * first (its members, "app" and "adRotation") before any object is built. The app is then given a
 * random client secret and merged through CloudData's JSON loader. Values from the options are
 * written over its config, then the rotations, the catalogue and start() follow in that order.
 * Each failure sets `error` and returns null.
 */
#include "cloud/RunCloud.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "Signatures.h"

namespace cloud {
namespace {

using nlohmann::json;

// The bytes of a run's client secret.
constexpr size_t SECRET_BYTES = 16;

} // namespace

std::unique_ptr<RunCloud> RunCloud::start(const RunCloudOptions& options, std::string& error) {
    // Only failures that come from the file's own contents carry the run file's path; the
    // catalogue and start errors below are passed on as they are.
    auto fail = [&](const std::string& why) -> std::unique_ptr<RunCloud> {
        error = options.runFile + ": " + why;
        return nullptr;
    };
    std::ifstream in(options.runFile, std::ios::binary);
    if (!in) return fail("cannot be read");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // bad() catches a read that fails part way; an empty file gets past here and is refused by the
    // parse below.
    if (in.bad()) return fail("cannot be read");
    const std::string text = buffer.str();
    // With exceptions off, a parse failure yields a discarded value rather than a throw.
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) return fail("not a JSON object");
    // Any member other than these three refuses the whole file, e.g. "apps".
    for (const auto& [key, value] : document.items()) {
        if (key != "app" && key != "config" && key != "adRotation") return fail("unknown member \"" + key + "\"");
    }
    const auto app = document.find("app");
    if (app == document.end() || !app->is_string() || app->get<std::string>().empty())
        return fail("\"app\" must be a non-empty string");

    // Both kinds of answer end up as text: a string stays a fixture name and an object is kept as
    // its dump(). A placement with an empty array gets no entry at all.
    std::map<std::string, std::vector<std::string>> rotations;
    if (auto it = document.find("adRotation"); it != document.end()) {
        if (!it->is_object()) return fail("\"adRotation\" must be an object");
        for (const auto& [placement, answers] : it->items()) {
            if (!answers.is_array()) return fail("\"adRotation\" of \"" + placement + "\" must be an array");
            for (const json& answer : answers) {
                if (!answer.is_string() && !answer.is_object())
                    return fail("an answer of \"" + placement + "\" must be a fixture name or an object");
                rotations[placement].push_back(answer.is_string() ? answer.get<std::string>() : answer.dump());
            }
        }
    }

    std::unique_ptr<RunCloud> cloud(new RunCloud);
    cloud->m_appId = app->get<std::string>();
    try {
        // randomHex() may throw; the throw is reported as a failure like any other.
        cloud->m_clientSecret = randomHex(SECRET_BYTES);
    } catch (const std::exception&) {
        return fail("no random bytes for the client secret");
    }
    // The app goes through the data loader, which checks the configuration's values.
    json appJson = {{"id", cloud->m_appId}, {"secret", cloud->m_clientSecret}, {"segments", {1}}};
    // "config" is copied unchecked here; overlayJson() decides whether its values are valid.
    if (auto it = document.find("config"); it != document.end()) appJson["config"] = *it;
    CloudData data = CloudData::defaults();
    std::string dataError;
    // The one app is wrapped as a single-element "apps" array and laid over the defaults.
    if (!data.overlayJson(json{{"apps", {appJson}}}.dump(), dataError)) return fail(dataError);
    // Options are written straight into the first app's config after the loader has run, so they
    // replace any value of the same key from the file and are not checked by the loader.
    for (const auto& [key, value] : options.config) data.apps.front().config[key] = value;

    cloud->m_server = std::make_unique<CloudServer>(std::move(data));
    // Each placement's answer list is moved into the server once the server exists.
    for (auto& [placement, answers] : rotations) cloud->m_server->setAdRotation(placement, std::move(answers));
    if (!options.catalogueDirectory.empty() &&
        !cloud->m_server->loadCatalogue(options.catalogueDirectory, dataError)) {
        error = dataError;
        return nullptr;
    }
    if (!cloud->m_server->start(dataError)) {
        error = dataError;
        return nullptr;
    }
    return cloud;
}

// m_server is set only after a successful parse, so the check is needed before stopping.
RunCloud::~RunCloud() {
    if (m_server) m_server->stop();
}

} // namespace cloud
