/*
 * Turns an incoming URL into a destination view for the app and keeps the latest link as a payload
 * in a process-wide manager. The base link class parses the URL and checks its scheme against the
 * main bundle's first URL type. If the scheme matches, it maps the host to a main page, and for
 * channel and video links it also takes an id from the path. The deep-link and notification
 * subclasses record a launch source, and the deep link also strips the source-app marker from its
 * query. The manager replaces or clears its payload according to the flags passed.
 */
#include "app/core/CHDeepLinkManager.h"

#include "host/base/Bundle.h"

#include <algorithm>

namespace {

constexpr const char* SOURCE_APP_MARK = "sourceAppUrlScheme=";

// The id of a link: its decoded path without "/"; empty when too long or when it holds a control
// byte, which no catalogue id has.
std::string idOf(const host::base::Url& url) {
    std::string id = url.path();
    // Every slash is removed, not only the leading one, so "/a/b" yields "ab".
    id.erase(std::remove(id.begin(), id.end(), '/'), id.end());
    if (id.size() > CHExternalLinkAbstract::MAX_ID_BYTES) return "";
    const bool control = std::any_of(id.begin(), id.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    return control ? "" : id;
}

} // namespace

CHExternalLinkAbstract::CHExternalLinkAbstract(const std::optional<std::string>& url) {
    // With no URL, m_link stays empty and loadLink sets no destination.
    if (url) m_link = host::base::Url::parse(*url);
    loadLink();
}

void CHExternalLinkAbstract::loadLink() {
    if (!m_link) return;
    const auto& types = host::base::Bundle::mainBundle()->urlTypeSchemes();
    // Only the first URL type's schemes are checked; with no URL types, or an empty first one, no
    // destination is set.
    if (types.empty() || types.front().empty()) return;
    const auto scheme = m_link->scheme();
    if (!scheme || std::find(types.front().begin(), types.front().end(), *scheme) == types.front().end()) return;
    const std::string host = m_link->host().value_or("");
    CHAppView view;
    if (host == "channels") {
        view.mainViewPage = CHMainViewPageChannels;
    } else if (host == "channel") {
        view.mainViewPage = CHMainViewPageChannels;
        // An id that idOf rejects comes back empty, leaving the channels page with an empty
        // channel id.
        view.channelId = idOf(*m_link);
    } else if (host == "featured") {
        view.mainViewPage = CHMainViewPageFeatured;
    } else if (host == "history") {
        view.mainViewPage = CHMainViewPageMyHistory;
    } else if (host == "tvguide") {
        view.mainViewPage = CHMainViewPageTVGuide;
    } else if (host == "video") {
        view.mainViewPage = CHMainViewPageChannels;
        view.videoId = idOf(*m_link);
    } else {
        // An unknown host still opens the featured page, whereas a foreign scheme sets no
        // destination at all.
        view.mainViewPage = CHMainViewPageFeatured;
    }
    m_destinationView = std::move(view);
}

CHDeepLink::CHDeepLink(const std::optional<std::string>& url) : CHExternalLinkAbstract(url) {
    // The launch source is set before the query check, so it is present even when the marker is
    // absent.
    m_analyticsLaunchSource = getSource();
    const auto query = link() ? link()->query() : std::nullopt;
    if (!query || query->find(SOURCE_APP_MARK) == std::string::npos) return;
    const std::string mark = SOURCE_APP_MARK;
    std::string rest;
    size_t from = 0;
    // Every occurrence of the marker is removed and the text around it is kept. For example,
    // "a=1&sourceAppUrlScheme=foo" becomes "a=1&foo".
    for (size_t at = query->find(mark); at != std::string::npos; at = query->find(mark, from)) {
        rest.append(*query, from, at - from);
        from = at + mark.size();
    }
    rest.append(*query, from);
    m_sourceAppUrlString = std::move(rest);
}

CHNotificationLink::CHNotificationLink(const std::optional<std::string>& url) : CHExternalLinkAbstract(url) {
    m_analyticsLaunchSource = getSource();
}

CHDeepLinkManager& CHDeepLinkManager::sharedInstance() {
    // Allocated once and never deleted, so the reference outlives static destruction.
    static auto* instance = new CHDeepLinkManager;
    return *instance;
}

void CHDeepLinkManager::setLinkPayloadWithUrl(const std::optional<std::string>& url, CHLinkPayloadType type) {
    // Flags are tested in order, so Clear beats DeepLink and DeepLink beats Notification. A type
    // with none of the three leaves the current payload untouched.
    if (type & CHLinkPayloadTypeClear) {
        m_linkPayload.reset();
    } else if (type & CHLinkPayloadTypeDeepLink) {
        m_linkPayload = std::make_shared<CHDeepLink>(url);
    } else if (type & CHLinkPayloadTypeNotification) {
        m_linkPayload = std::make_shared<CHNotificationLink>(url);
    }
}
