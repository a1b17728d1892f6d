#pragma once

#include "app/core/CHHttpClient.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

// A content client that records the pixels it is asked to fire and hands every call, pixels
// included, to `inner`; without `inner` no request is answered. Main thread only.
class RecordingContentClient : public CHHttpClient {
public:
    explicit RecordingContentClient(std::shared_ptr<CHHttpClient> inner = nullptr) : inner(std::move(inner)) {}

    void retrieveChannelsWithSuccessHandler(OptionalJSONBlock success, FailureBlock failure) override {
        if (inner) inner->retrieveChannelsWithSuccessHandler(std::move(success), std::move(failure));
    }
    void retrieveChannelWithChannelId(const std::string& channelId, OptionalJSONBlock success,
                                      FailureBlock failure) override {
        if (inner) inner->retrieveChannelWithChannelId(channelId, std::move(success), std::move(failure));
    }
    void sendAnalyticsEventWithUrl(const std::string& url) override {
        pixels.push_back(url);
        if (inner) inner->sendAnalyticsEventWithUrl(url);
    }
    void fetchRecommendedVideosForVideoWithId(const std::string& videoId, OptionalJSONBlock success,
                                              FailureBlock failure) override {
        if (inner) inner->fetchRecommendedVideosForVideoWithId(videoId, std::move(success), std::move(failure));
    }

    std::shared_ptr<CHHttpClient> inner;
    std::vector<std::string> pixels; // oldest first
};

} // namespace apptest
