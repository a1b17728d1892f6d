#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/CHChannel.h"
#include "app/core/CHVideo.h"
#include "app/screens/CHChannelViewController.h"
#include "app/screens/CHCollectionViewController.h"
#include "app/screens/CHFeaturedViewController.h"
#include "host/ui/Geometry.h"
#include "host/ui/View.h"

namespace screens_test {

// One request to play, as the root view controller receives it.
struct PlayRequest {
    std::string video;
    std::string channel; // empty without a channel
    std::vector<std::string> playlist;
    bool fromView = false; // whether a view to open from came with it
    int64_t tileIndex = 0;
    bool playAll = false;
};

// The root view controller as the pages see it: it records every call, and answers each "responds
// to" with `answers` (the scroll report keeps the protocol's answer). Main thread only.
class RecordingRoot : public CHPlayVideoDelegateProtocol,
                      public CHChannelDelegateProtocol,
                      public CHMainViewControllerDelegateProtocol,
                      public CHChannelViewDelegate {
public:
    bool respondsToPlayVideo() const override { return answers; }
    void hasRequestedToPlayVideo(host::ui::ViewController&, const std::shared_ptr<CHVideo>& video,
                                 const std::shared_ptr<CHChannel>& channel,
                                 const std::vector<std::shared_ptr<CHVideo>>& playlist,
                                 const std::shared_ptr<host::ui::View>& from, int64_t index, bool playAll) override {
        PlayRequest request{*video->identifier, channel ? *channel->identifier : "", {}, from != nullptr, index, playAll};
        for (const auto& item : playlist) request.playlist.push_back(*item->identifier);
        plays.push_back(request);
    }

    bool respondsToOpenChannelViewForChannelRepresentedByCell() const override { return answers; }
    void openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel, const std::shared_ptr<host::ui::View>& cell,
                                   const std::shared_ptr<host::ui::View>& inView) override {
        opened.push_back(*channel->identifier);
        cells.push_back(cell);
        views.push_back(inView);
    }
    bool respondsToOpenChannelViewForChannelWithImage() const override { return answers; }
    void openChannelViewForChannel(const std::shared_ptr<CHChannel>& channel,
                                   const std::shared_ptr<const host::ui::Image>& image, host::ui::Rect frame,
                                   host::ui::Point center, const std::shared_ptr<host::ui::View>& inView) override {
        opened.push_back(*channel->identifier);
        openedWithImage = image != nullptr;
        openedFrame = frame;
        openedCenter = center;
        openedIn = inView;
    }

    void verticalScrollViewDidScroll() override { ++scrolls; }
    int64_t mainViewState() override { return state; }
    bool respondsToOpenNotificationViewForChannel() const override { return answers; }
    void openNotificationViewForChannel(const std::shared_ptr<CHChannel>& channel) override {
        prompts.push_back(channel ? *channel->identifier : "<none>");
    }

    bool respondsToDismissOpenChannelViewAnimated() const override { return answers; }
    void dismissOpenChannelViewAnimated(bool animated) override { dismissals.push_back(animated); }

    bool answers = true;
    int64_t state = 0; // what `mainViewState` answers
    std::vector<PlayRequest> plays;
    // Channels opened, by either call; the cell call's views, and the picture call's last arguments.
    std::vector<std::string> opened;
    std::vector<std::shared_ptr<host::ui::View>> cells;
    std::vector<std::shared_ptr<host::ui::View>> views;
    bool openedWithImage = false;
    host::ui::Rect openedFrame;
    host::ui::Point openedCenter;
    std::shared_ptr<host::ui::View> openedIn;
    int scrolls = 0;
    std::vector<std::string> prompts;
    std::vector<bool> dismissals;
};

} // namespace screens_test
