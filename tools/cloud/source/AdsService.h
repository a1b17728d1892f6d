#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "LoopbackServer.h"
#include "RequestLog.h"
#include "Scripts.h"
#include "Service.h"

namespace cloud {

// The ad service of the maker's cloud ("/ads/1.0/..." and the creatives under "/creatives/"), and
// the outside parties an ad points at (tracking pixels, landing pages, VAST documents), served on
// a listener of their own on another loopback port, so that a test can tell which requests left
// the maker's origin. Thread-safe.
class AdsService {
public:
    AdsService(ServiceContext& context, RequestLog& requests, ScriptBook& scripts);
    ~AdsService();

    void registerRoutes(Routes& routes);
    // The outside origin's listener; false with `error` set when it cannot listen.
    bool startOutside(std::string& error);
    void stopOutside();
    std::string outsideBaseUrl() const;
    // Remembered for the "{base}" of the fixtures.
    void setBaseUrl(std::string baseUrl);

    // `answer`: a fixture name or JSON text (placeholders "{base}" and "{outside}" filled in).
    void queueAdAnswer(const std::string& placement, const std::string& answer);
    void setAdRotation(const std::string& placement, std::vector<std::string> answers);
    // (name, scheme) of each game in the list.
    void setGames(std::vector<std::pair<std::string, std::string>> games);

private:
    Answer ad(const Incoming& incoming);
    Answer track(const Incoming& incoming, const std::string& idKey);
    Answer download(const Incoming& incoming);
    Answer gameList(const Incoming& incoming);
    Answer creative(const Incoming& incoming);
    void serveOutside(const httplib::Request& request, std::string body, httplib::Response& response);
    std::string expand(const std::string& answer) const;

    ServiceContext& m_context;
    RequestLog& m_requests;
    ScriptBook& m_scripts;

    mutable host::base::Mutex m_mutex;
    std::string m_baseUrl TESSEL_GUARDED_BY(m_mutex);
    std::map<std::string, std::vector<std::string>> m_queued TESSEL_GUARDED_BY(m_mutex);
    std::map<std::string, std::vector<std::string>> m_rotation TESSEL_GUARDED_BY(m_mutex);
    std::map<std::string, size_t> m_rotationNext TESSEL_GUARDED_BY(m_mutex);
    std::vector<std::pair<std::string, std::string>> m_games TESSEL_GUARDED_BY(m_mutex);

    LoopbackServer m_outside;
    int m_outsidePort = 0;
    std::atomic<bool> m_stopping{false};
};

} // namespace cloud
