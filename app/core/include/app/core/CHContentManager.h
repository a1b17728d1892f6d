#pragma once

#include "app/core/CHChannel.h"
#include "app/core/CHVideo.h"

#include "host/base/KeyedArchive.h"
#include "host/base/Observable.h"

#include <memory>
#include <optional>
#include <string>

// The channel catalogue: the channels of the last list fetch and the featured channel, kept in
// the model's archive so a launch shows them before the first fetch returns. Screens observe
// both properties; every set tells them. Main thread only.
class CHContentManager : public host::base::Archivable {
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

    // The catalogue in service order, without the "featured" and "promoted" channels.
    host::base::Observable<CHChannelList> channels;
    // The channel with id "featured", fetched on its own; null until then.
    host::base::Observable<std::shared_ptr<CHChannel>> featuredChannel;
};
