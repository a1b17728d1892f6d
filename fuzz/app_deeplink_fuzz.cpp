#include "app/core/CHDeepLinkManager.h"

#include "host/base/Bundle.h"
#include "host/ui/Application.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

// Links come from other applications and from stored reminders: whatever their text, a link only
// names a page and catalogue ids of bounded size, and never makes the app open anything.
namespace {

// A bundle whose first URL type registers "tessel", in a folder of its own.
void useBundle() {
    char folder[] = "/tmp/app_deeplink_fuzz.XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    std::ofstream(std::string(folder) + "/Info.json")
        << R"({"CFBundleURLTypes": [{"CFBundleURLSchemes": ["tessel"]}, {"CFBundleURLSchemes": ["second"]}]})";
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder));
}

void check(const CHOpenFromExternalLinkProtocol* payload) {
    if (!payload) std::abort();
    const CHAppView& view = payload->destinationView();
    if (view.mainViewPage < 0 || view.mainViewPage > 4) std::abort();
    for (const auto* id : {&view.channelId, &view.videoId}) {
        if (!id->has_value()) continue;
        if (view.mainViewPage != CHMainViewPageChannels) std::abort();
        if ((*id)->size() > CHExternalLinkAbstract::MAX_ID_BYTES) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        useBundle();
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CHDeepLinkManager& manager = CHDeepLinkManager::sharedInstance();
    for (CHLinkPayloadType type : {CHLinkPayloadTypeDeepLink, CHLinkPayloadTypeNotification}) {
        manager.setLinkPayloadWithUrl(text, type);
        check(manager.linkPayload().get());
    }
    if (!host::ui::Application::sharedApplication().openedURLs().empty()) std::abort();
    return 0;
}
