#pragma once

#include "host/base/Url.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The pages of the main screen.
enum CHMainViewPage : int64_t {
    CHMainViewPageNone = 0,
    CHMainViewPageTVGuide = 1,
    CHMainViewPageFeatured = 2,
    CHMainViewPageChannels = 3,
    CHMainViewPageMyHistory = 4,
};

// A destination inside the app: a page and the channel or video to open there.
struct CHAppView {
    int64_t mainViewPage = CHMainViewPageNone;
    std::optional<std::string> channelId;
    std::optional<std::string> videoId;
};

// What a URL handed to the app does to the pending link, as bits tested in this order.
using CHLinkPayloadType = uint32_t;
constexpr CHLinkPayloadType CHLinkPayloadTypeClear = 1;        // no link is pending any more
constexpr CHLinkPayloadType CHLinkPayloadTypeDeepLink = 2;     // opened from another app
constexpr CHLinkPayloadType CHLinkPayloadTypeNotification = 4; // opened from a reminder

// The source of a link: where the app was opened from.
enum CHLinkSource : int64_t {
    CHLinkSourceDeepLink = 0,
    CHLinkSourceNotification = 1,
    CHLinkSourceUnknown = 2,
};

// A pending link. Main thread only.
class CHOpenFromExternalLinkProtocol {
public:
    virtual ~CHOpenFromExternalLinkProtocol() = default;
    virtual int64_t getSource() const = 0;
    // The URL as received; none when its text was not a URL.
    virtual const std::optional<host::base::Url>& link() const = 0;
    virtual const CHAppView& destinationView() const = 0;
    virtual void setDestinationView(CHAppView view) = 0;
    virtual bool openLinkViewTransitionInProgress() const = 0;
    virtual void setOpenLinkViewTransitionInProgress(bool inProgress) = 0;
    virtual int64_t analyticsLaunchSource() const = 0;
};

// A link parsed at once into its destination. A link only names a page and catalogue ids: making
// one opens and fetches nothing.
class CHExternalLinkAbstract : public CHOpenFromExternalLinkProtocol {
public:
    // Ids longer than this, or holding a control byte, are taken as empty.
    static constexpr size_t MAX_ID_BYTES = 256;

    int64_t getSource() const override { return CHLinkSourceUnknown; }
    const std::optional<host::base::Url>& link() const override { return m_link; }
    const CHAppView& destinationView() const override { return m_destinationView; }
    void setDestinationView(CHAppView view) override { m_destinationView = std::move(view); }
    bool openLinkViewTransitionInProgress() const override { return m_openLinkViewTransitionInProgress; }
    void setOpenLinkViewTransitionInProgress(bool inProgress) override {
        m_openLinkViewTransitionInProgress = inProgress;
    }
    int64_t analyticsLaunchSource() const override { return m_analyticsLaunchSource; }

protected:
    // Parses `url` (none, or text that is no URL, gives no link) into the destination: only a
    // scheme of the main bundle's first URL type is read, else the destination stays empty.
    explicit CHExternalLinkAbstract(const std::optional<std::string>& url);

    int64_t m_analyticsLaunchSource = CHLinkSourceUnknown;

private:
    void loadLink();

    std::optional<host::base::Url> m_link;
    CHAppView m_destinationView;
    bool m_openLinkViewTransitionInProgress = false;
};

// A URL opened from another app.
class CHDeepLink : public CHExternalLinkAbstract {
public:
    explicit CHDeepLink(const std::optional<std::string>& url);
    int64_t getSource() const override { return CHLinkSourceDeepLink; }
    // The query with every "sourceAppUrlScheme=" removed, when it holds one.
    const std::optional<std::string>& sourceAppUrlString() const { return m_sourceAppUrlString; }

private:
    std::optional<std::string> m_sourceAppUrlString;
};

// A URL of a reminder notification.
class CHNotificationLink : public CHExternalLinkAbstract {
public:
    explicit CHNotificationLink(const std::optional<std::string>& url);
    int64_t getSource() const override { return CHLinkSourceNotification; }
};

// Holds the one pending link. Main thread only.
class CHDeepLinkManager {
public:
    static CHDeepLinkManager& sharedInstance();

    // Clears the pending link (bit CHLinkPayloadTypeClear), or replaces it with a deep link or a
    // reminder link made from `url`; a type with none of the bits keeps it.
    void setLinkPayloadWithUrl(const std::optional<std::string>& url, CHLinkPayloadType type);
    const std::shared_ptr<CHOpenFromExternalLinkProtocol>& linkPayload() const { return m_linkPayload; }
    void setLinkPayload(std::shared_ptr<CHOpenFromExternalLinkProtocol> payload) { m_linkPayload = std::move(payload); }

private:
    std::shared_ptr<CHOpenFromExternalLinkProtocol> m_linkPayload;
};
