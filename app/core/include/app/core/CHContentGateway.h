#pragma once

#include "app/core/CHHttpClient.h"
#include "app/core/CHVideo.h"

#include <functional>
#include <memory>
#include <string>

// The one content transport of the app: the fixture client when the environment holds
// "CHRunningTests" (any value), else the channel service client. Main thread only.
class CHContentGateway {
public:
    static CHContentGateway& sharedInstance();
    CHContentGateway();

    std::shared_ptr<CHHttpClient> httpClient() const { return m_httpClient; }
    void setHttpClient(std::shared_ptr<CHHttpClient> client) { m_httpClient = std::move(client); }

    void retrieveChannelsWithSuccessHandler(CHHttpClient::OptionalJSONBlock success, CHHttpClient::FailureBlock failure);
    void retrieveChannelWithChannelId(const std::string& channelId, CHHttpClient::OptionalJSONBlock success,
                                      CHHttpClient::FailureBlock failure);
    void sendAnalyticsEventWithUrl(const std::string& url);
    // The client's video objects as video records, in order; an empty list when it gave none. A
    // list that is not an array fails with no error.
    void fetchRecommendedVideosForVideoWithId(const std::string& videoId,
                                              std::function<void(const CHVideoList& videos)> success,
                                              CHHttpClient::FailureBlock failure);

private:
    std::shared_ptr<CHHttpClient> m_httpClient;
};
