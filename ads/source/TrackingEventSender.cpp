/*
 * Implements the default pixel sender: it checks the scheme, reserves an in-flight slot, and
 * issues a GET whose success and error paths both release the slot.
 */
#include "TrackingEventSender.h"

#include "ads/detail/AdRequester.h"
#include "core/Request.h"
#include "lang/Log.h"

namespace kcs::ads {
namespace {

constexpr const char* TAG = "Ads/DefaultTrackingEventSender";

bool isWebUrl(const std::string& url) {
    auto startsWithNoCase = [&url](const char* prefix) {
        for (size_t i = 0; prefix[i]; ++i) {
            if (i >= url.size() || std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        }
        return true;
    };
    return startsWithNoCase("http://") || startsWithNoCase("https://");
}

} // namespace

DefaultTrackingEventSender::~DefaultTrackingEventSender() = default;

void DefaultTrackingEventSender::finished() {
    // When the last request ends, the warning is re-armed, so the next overload warns once again.
    if (--m_inFlight == 0) m_warned = false;
}

void DefaultTrackingEventSender::track3rdParty(const std::string& url) {
    if (!isWebUrl(url)) {
        LANG_LOG(TAG, lang::log::ERROR, "Failed to send 3rd party tracking event: %s. URI: %s", "not an http URL",
                 url.c_str());
        return;
    }
    // Increment first, then undo: each caller reserves its slot in one atomic step, so the 33rd
    // concurrent URL sees 33 and is dropped.
    if (++m_inFlight > MAX_IN_FLIGHT) {
        --m_inFlight;
        if (!m_warned.exchange(true))
            LANG_LOG(TAG, lang::log::WARNING, "Too many 3rd party tracking events at once; dropping %s", url.c_str());
        return;
    }
    Request request(url);
    if (const std::string agent = AdRequester::getUserAgentHeader(); !agent.empty()) request.addHeader(agent);
    request.setTimeout(TIMEOUT_MILLIS);
    httpGet(
        request, [this](net::HttpResponse) { finished(); },
        [this, url](const net::HttpError&& error) {
            LANG_LOG(TAG, lang::log::ERROR, "Failed to send 3rd party tracking event: %s. URI: %s",
                     error.message.c_str(), url.c_str());
            finished();
        },
        false);
}

} // namespace kcs::ads
