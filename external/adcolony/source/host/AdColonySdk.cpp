/*
 * Implements the AdColony interstitial adaptor: load reads "appId" and the zone words, configures
 * the network only until one configuration has completed, and then requests an ad for the first
 * zone if the network reported it. The zones live in a process-wide optional shared by every
 * adaptor, and resetForTesting empties it. Each request answer stores the interstitial in m_ad and
 * wires open, close and expire handlers that hold the adaptor and the ad weakly. These handlers
 * report to the delegate, which learns of readiness through onAdReady. present shows the stored ad
 * over the root view controller and marks it presented, so that only the open and close events of
 * an ad shown here reach the delegate.
 */
#include "adcolony/AdColonySdk.h"

#include <optional>
#include <vector>

#include "ads/AdsPresentation.h"
#include "host/vendor/AdColonyClient.h"
#include "lang/Log.h"

namespace kcs::ads {

namespace adcolony = host::vendor::adcolony;

struct AdColonySdk::Ad {
    std::shared_ptr<adcolony::Interstitial> interstitial;
};

namespace {

constexpr const char* TAG = "ads/AdColony";

// The zones the network reported from the first configuration that completed; touched on the
// main thread only.
std::optional<std::vector<adcolony::Zone>>& knownZones() {
    // Allocated on first use and never deleted, so the same optional serves every adaptor; an
    // empty optional means no configuration has completed yet.
    static auto* zones = new std::optional<std::vector<adcolony::Zone>>;
    return *zones;
}

// "zoneId" split at every comma and blank, empty words dropped.
std::vector<std::string> zoneWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c == ',' || c == ' ') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

} // namespace

std::shared_ptr<AdsSdkInterface> AdColonySdk::createSdk(int) {
    return std::make_shared<AdColonySdk>();
}

void AdColonySdk::resetForTesting() {
    knownZones().reset();
}

AdColonySdk::AdColonySdk() = default;
AdColonySdk::~AdColonySdk() = default;

void AdColonySdk::load(const std::map<std::string, std::string>& config) {
    // Cleared first, so a load that fails on its config leaves no zone from an earlier load.
    m_zoneId.clear();
    const auto appId = config.find("appId");
    const auto zoneId = config.find("zoneId");
    const std::vector<std::string> words = zoneId == config.end() ? std::vector<std::string>() : zoneWords(zoneId->second);
    if (appId == config.end() || words.empty()) { // a "zoneId" without a word counts as none
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    // Only the first word serves this adaptor, but every word goes to configure, so later adaptors
    // can use the other zones.
    m_zoneId = words.front();
    if (knownZones()) {
        requestInterstitialForZoneId();
        return;
    }
    // Several loads made before any configuration completes each call configure; the first to
    // complete stores its zones and later ones keep them. The weak capture skips the request if
    // the adaptor is already gone.
    adcolony::configure(appId->second, words, [weak = weak_from_this()](const std::vector<adcolony::Zone>& zones) {
        if (!knownZones()) knownZones() = zones;
        if (const auto self = weak.lock()) self->requestInterstitialForZoneId();
    });
}

void AdColonySdk::requestInterstitialForZoneId() {
    // With no zones stored, value_or yields an empty list, so the loop finds nothing and the
    // adaptor reports not ready.
    for (const auto& zone : knownZones().value_or(std::vector<adcolony::Zone>())) {
        if (zone.identifier == m_zoneId) {
            requestInterstitial();
            return;
        }
    }
    if (m_delegate) m_delegate->onAdReady(false);
}

void AdColonySdk::requestInterstitial() {
    const std::weak_ptr<AdColonySdk> weak = weak_from_this();
    adcolony::requestInterstitial(
        m_zoneId,
        [weak](std::shared_ptr<adcolony::Interstitial> interstitial) {
            const auto self = weak.lock();
            // A failed lookup or an empty answer ends here with nothing stored and nothing
            // reported.
            if (!self || !interstitial) return;
            const std::weak_ptr<adcolony::Interstitial> weakAd = interstitial;
            // Both handlers act only for an ad of this adaptor's zone that it presented.
            const auto presentedHere = [weak, weakAd]() -> std::shared_ptr<AdColonySdk> {
                const auto adaptor = weak.lock();
                const auto ad = weakAd.lock();
                // An ad shown by another caller leaves m_presented false, and an ad whose zone
                // differs from the adaptor's current zone is ignored, so neither reaches the
                // delegate.
                if (!adaptor || !ad || !adaptor->m_presented || ad->zoneId() != adaptor->m_zoneId) return nullptr;
                return adaptor;
            };
            interstitial->setOpen([presentedHere] {
                const auto adaptor = presentedHere();
                if (adaptor && adaptor->m_delegate) adaptor->m_delegate->onAdShown();
            });
            interstitial->setClose([presentedHere] {
                const auto adaptor = presentedHere();
                if (!adaptor) return;
                adaptor->m_presented = false;
                adaptor->m_ad.reset();
                if (adaptor->m_delegate) adaptor->m_delegate->onAdHidden(true);
            });
            // Unlike open and close, expiry acts whether or not the ad was presented: the ad is
            // dropped and the slot hears not ready.
            interstitial->setExpire([weak] {
                const auto adaptor = weak.lock();
                if (!adaptor) return;
                adaptor->m_ad.reset();
                if (adaptor->m_delegate) adaptor->m_delegate->onAdReady(false);
            });
            // Stored before onAdReady(true), so a delegate that calls poke or present from that
            // call already finds the ad.
            self->m_ad = std::make_shared<Ad>(Ad{std::move(interstitial)});
            if (self->m_delegate) self->m_delegate->onAdReady(true);
        },
        [weak](const adcolony::RequestError& error) {
            LANG_LOG(TAG, lang::log::ERROR, "Request failed with error: %s and suggestion: %s", error.description.c_str(),
                     error.recoverySuggestion.c_str());
            const auto self = weak.lock();
            if (self && self->m_delegate) self->m_delegate->onAdReady(false);
        });
}

void AdColonySdk::poke() {
    if (m_delegate) m_delegate->onAdReady(m_ad != nullptr);
}

void AdColonySdk::present() {
    if (!m_ad) return;
    // An ad that expired before its expire handler ran is caught here; it is kept in m_ad and
    // reported not ready.
    if (m_ad->interstitial->expired()) {
        m_presented = false;
        if (m_delegate) m_delegate->onAdReady(false);
        return;
    }
    m_presented = true;
    const auto ad = m_ad; // kept for the call
    // Set to true before the call, so an open handler that runs during the show already counts the
    // ad as presented here.
    if (!ad->interstitial->showWithPresentingViewController(getRootViewController())) {
        // A cancelled ad, or one shown before, never opens: say so rather than leave the slot waiting.
        m_presented = false;
        m_ad.reset();
        if (m_delegate) m_delegate->onAdReady(false);
    }
}

void AdColonySdk::dismiss() {
    if (m_ad) m_ad->interstitial->cancel();
}

} // namespace kcs::ads
