/*
 * Implements the HyprMX adaptor over one process-wide State: an availability flag, a presenting
 * flag and the set of loaded adaptors. load checks the delegate and the appId/zoneId config,
 * initialises the manager on the first valid load, joins the set, and then either answers at once
 * or asks for the inventory. Calls to the network go out on the main queue through
 * dispatchAsyncMain, and the answers come back through onEventThread; only there do the flags
 * change and the members hear them. present claims the offer at once, and the display's completion
 * frees the network, asks for the next inventory and tells the presenter.
 */
#include "hyprmx/HyprMXSdk.h"

#include <functional>
#include <optional>

#include "host/base/RunLoop.h"
#include "host/vendor/HyprMXClient.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "networks/AdaptorSet.h"
#include "pf/AdDeviceFacts.h"
#include "pf/UUID.h"

namespace kcs::ads {

namespace {

constexpr const char* TAG = "Ads/HyprMXSdk";

// Process-wide; touched on the event thread only.
struct State {
    // Set only by an inventory answer; present clears it when it claims the offer.
    bool available = false;
    // True from present until the display's completion runs on the event thread.
    bool presenting = false;
    // Empty until the first valid load, so it also marks whether the manager has been initialised.
    std::optional<AdaptorSet<HyprMXSdk>> members; // made by the first valid load
};

State& state() {
    // Allocated once and never freed, so it stays valid for any adaptor destructor that runs late.
    static auto* instance = new State;
    return *instance;
}

// Runs `block` on the event thread through the RUN event, without delay.
void onEventThread(std::function<void()> block) {
    // The block does not run until the event processor is updated.
    lang::event::EventProcessor::getDefault().enqueue(0, 0.0f, lang::event::runEvent(), std::move(block));
}

// A missing key gives an empty string, which load treats like an empty value.
std::string valueOf(const std::map<std::string, std::string>& config, const char* key) {
    const auto found = config.find(key);
    return found == config.end() ? std::string() : found->second;
}

} // namespace

// The ad type is ignored; make_shared is needed because load and present use shared_from_this and
// weak_from_this.
std::shared_ptr<AdsSdkInterface> HyprMXSdk::createSdk(int) {
    return std::make_shared<HyprMXSdk>();
}

// Resetting members to empty makes the next valid load initialise the manager again.
void HyprMXSdk::resetForTesting() {
    // GCC 12 at -O3 believes a vector inside the moved optional may be read uninitialised
    // (-Wmaybe-uninitialized); it is not (a known false positive of that compiler).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    state() = State();
#pragma GCC diagnostic pop
}

bool HyprMXSdk::isAvailableForTesting() {
    return state().available;
}

bool HyprMXSdk::isPresentingForTesting() {
    return state().presenting;
}

HyprMXSdk::~HyprMXSdk() {
    // Removal is by address, because the adaptor's weak references no longer lock inside its
    // destructor.
    if (state().members) state().members->remove(this);
}

void HyprMXSdk::setDelegate(AdsSdkInterfaceDelegate* delegate) {
    // Only a null delegate leaves the set; a new delegate does not rejoin it, which only load
    // does.
    if (!delegate && state().members) state().members->remove(this);
    m_delegate = delegate;
}

void HyprMXSdk::load(const std::map<std::string, std::string>& config) {
    // No report and no membership, because nobody could hear one.
    if (!m_delegate) {
        LANG_LOG(TAG, lang::log::ERROR, "invalid delegate");
        return;
    }
    const std::string distributorId = valueOf(config, "appId");
    const std::string propertyId = valueOf(config, "zoneId");
    // For example {"appId":"d","zoneId":""} answers "not ready" and starts nothing.
    if (distributorId.empty() || propertyId.empty()) {
        LANG_LOG(TAG, lang::log::ERROR, "invalid config");
        m_delegate->onAdReady(false);
        return;
    }
    // Later valid loads with other ids reuse the first ones, because the manager starts only once.
    if (!state().members) {
        state().members.emplace();
        const std::string userId =
            isAdvertisingTrackingEnabled() ? getAdvertisingId() : lang::makePtr<pf::UUID>()->generate();
        host::vendor::hyprmx::Manager::shared().initialize(distributorId, propertyId, userId);
    }
    // add ignores a repeat, so loading one adaptor twice keeps it a single member.
    state().members->add(shared_from_this());
    // While an offer is on screen, a newcomer hears "ready" even though available is false; its
    // present is then refused.
    if (state().available || state().presenting) {
        m_delegate->onAdReady(true);
    } else {
        // Each load that finds no offer sends its own check, so two loads make two checks.
        checkInventory();
    }
}

void HyprMXSdk::checkInventory(AdsSdkInterfaceDelegate* excluded) {
    host::base::dispatchAsyncMain([excluded] {
        host::vendor::hyprmx::Manager::shared().checkInventory([excluded](bool available) {
            onEventThread([excluded, available] {
                // The flag is updated before anyone hears it, so a member's poke during the
                // reports already reads the new value.
                state().available = available;
                if (!state().members) return;
                state().members->forEach([excluded, available](HyprMXSdk& member) {
                    // The presenter excluded here hears only onAdHidden from the completion.
                    if (member.m_delegate && member.m_delegate != excluded) member.m_delegate->onAdReady(available);
                });
            });
        });
    });
}

void HyprMXSdk::poke() {
    // While another adaptor presents, available is false, so this answers "not ready".
    if (m_delegate) m_delegate->onAdReady(state().available);
}

void HyprMXSdk::present() {
    // No offer, or one already on screen: refused with hidden(false), and the flags stay as they
    // are.
    if (!state().available || state().presenting) {
        if (m_delegate) m_delegate->onAdHidden(false);
        return;
    }
    // The flags flip before the display is queued, so a second present in the meantime is refused.
    state().available = false;
    state().presenting = true;
    // The completion holds this adaptor weakly: the shared flags are cleared and the others hear
    // the next inventory even when the view let go of it meanwhile.
    host::base::dispatchAsyncMain([weak = weak_from_this()] {
        host::vendor::hyprmx::Manager::shared().displayOffer([weak](bool completed) {
            onEventThread([weak, completed] {
                state().presenting = false;
                const auto self = weak.lock();
                // With the adaptor or its delegate gone, nobody is excluded from the next
                // inventory.
                AdsSdkInterfaceDelegate* const delegate = self ? self->m_delegate : nullptr;
                // The others hear the new inventory only once its answer arrives, after the
                // presenter's onAdHidden.
                checkInventory(delegate);
                if (delegate) delegate->onAdHidden(completed);
            });
        });
    });
    // Reported at once, before the display runs on the main queue.
    if (m_delegate) m_delegate->onAdShown();
}

} // namespace kcs::ads
