#pragma once

#include "app/core/CHChannel.h"
#include "app/core/CHVideo.h"
#include "app/core/CHHttpClient.h"

#include "host/base/KeyedArchive.h"
#include "host/base/Observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The channel catalogue: the channels of the last list fetch and the featured channel, kept in
// the model's archive so a launch shows them before the first fetch returns. Screens observe
// both properties; every set tells them. Main thread only.
class CHContentManager : public host::base::Archivable, public std::enable_shared_from_this<CHContentManager> {
public:
    static constexpr const char* CLASS_NAME = "CHContentManager";

    CHContentManager() = default;
    // Reads a stored catalogue; channels of another class are dropped.
    explicit CHContentManager(const host::base::KeyedUnarchiver& coder);

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    // The first video with that id in the catalogue's channels, searched in order; null for none,
    // the empty id or an id no channel lists. The featured channel is not searched.
    std::shared_ptr<CHVideo> videoForVideoIdentifier(const std::optional<std::string>& videoId) const;
    // The first catalogue channel with that id; null for none, the empty id or an unknown id.
    // The featured channel is not searched.
    std::shared_ptr<CHChannel> channelForChannelIdentifier(const std::optional<std::string>& channelId) const;

    template <class T>
    using Completion = std::function<void(bool success, const T& result)>;

    // Each completion (may be null) runs later on the main thread, once. A pending fetch keeps a
    // manager that is held by a shared pointer alive. Fetches go through CHContentGateway.

    // Replaces the catalogue with the answer's channels (an empty "data" list empties it), then
    // cancels every reminder and schedules those of the new list. An answer without a "data"
    // list fails with (false, empty) and changes nothing, reminders included.
    void retrieveChannelsWithCompletion(Completion<CHChannelList> completion);
    // Replaces the one catalogue channel with that id in place, or appends it; (false, null) when
    // the catalogue holds it twice, on failure or when the answer is not a channel object.
    void retrieveChannelWithId(const std::string& channelId, Completion<std::shared_ptr<CHChannel>> completion);
    // Sets `featuredChannel`; a failure leaves the previous one.
    void retrieveFeaturedChannelWithCompletion(Completion<std::shared_ptr<CHChannel>> completion);
    void fetchRecommendedVideosForVideoWithId(const std::string& videoId,
                                              std::function<void(const CHVideoList& videos)> success,
                                              CHHttpClient::FailureBlock failure);
    void sendAnalyticsEventWithUrl(const std::string& url);
    // Schedules the coming-episode reminders of `channels`, in order, when the user accepted
    // reminders; otherwise does nothing. A successful list fetch cancels every reminder first.
    void addNotificationsFromFetchedChannels(const CHChannelList& channels);
    // Tells the catalogue whether the user accepted reminders; the model that owns the catalogue
    // sets it, and clears it (null) before it goes. Without it no reminders are scheduled.
    void setRemindersAcceptedQuery(std::function<bool()> query) { m_remindersAccepted = std::move(query); }

    // The catalogue in service order, without the "featured" and "promoted" channels.
    host::base::Observable<CHChannelList> channels;
    // The channel with id "featured", fetched on its own; null until then.
    host::base::Observable<std::shared_ptr<CHChannel>> featuredChannel;

private:
    std::function<bool()> m_remindersAccepted;
};
