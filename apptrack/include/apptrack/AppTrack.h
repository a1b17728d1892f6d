#pragma once

#include <memory>
#include <string>

namespace kcs {

class IdentitySessionBase;

// Starts one tracking provider's client: "Adjust" at once, any other provider when the session's
// remote configuration allows it ("<name>Enabled"). All AppTracks alive at one time share one
// configuration. Main thread only; the configuration answers on the event thread, which is the
// main thread.
class AppTrack {
public:
    struct Params {
        std::string name;        // provider name; its adaptor is this name followed by "Sdk"
        std::string publisherId; // second argument of the adaptor's load
        std::string key;         // first argument of the adaptor's load
    };

    AppTrack(std::shared_ptr<IdentitySessionBase> session, const Params& params, bool debug);
    // A configuration answer that arrives later is dropped.
    ~AppTrack();
    AppTrack(const AppTrack&) = delete;
    AppTrack& operator=(const AppTrack&) = delete;

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace kcs
