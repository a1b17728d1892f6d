#pragma once

#include "util/JSON.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Why a content transfer failed: where the error comes from, its code and its text.
struct CHHttpError {
    std::string domain;
    int64_t code = 0;
    std::string text;
};

// The transport of the app's content: the channel list, one channel, a video's recommendations
// and the content records' tracking pixels. Every block runs on the main thread; each request
// calls exactly one of its two blocks. A failure may carry no error (nothing was sent, or the
// answer had the wrong shape).
class CHHttpClient {
public:
    using JSONBlock = std::function<void(const util::JSON& answer)>;
    // `answer` is null when there is none (a recommendations answer without "data", a fixture
    // lookup that found nothing).
    using OptionalJSONBlock = std::function<void(const util::JSON* answer)>;
    using FailureBlock = std::function<void(const std::optional<CHHttpError>& error)>;

    virtual ~CHHttpClient() = default;

    virtual void retrieveChannelsWithSuccessHandler(OptionalJSONBlock success, FailureBlock failure) = 0;
    virtual void retrieveChannelWithChannelId(const std::string& channelId, OptionalJSONBlock success,
                                              FailureBlock failure) = 0;
    virtual void sendAnalyticsEventWithUrl(const std::string& url) = 0;
    virtual void fetchRecommendedVideosForVideoWithId(const std::string& videoId, OptionalJSONBlock success,
                                                      FailureBlock failure) = 0;
};
