/*
 * A process-wide gateway that forwards content requests to one HTTP client, chosen once at
 * construction. It uses a fixture-backed fake when the CHRunningTests environment variable is set
 * and the real client otherwise. Most calls pass their handlers straight through. Recommended
 * videos are first turned from a JSON array into parsed video objects before the caller's success
 * handler runs.
 */
#include "app/core/CHContentGateway.h"

#include "app/core/CHFakeClient.h"
#include "app/core/CHHttpRealClient.h"
#include "app/core/CHServerResponseParser.h"

#include <cstdlib>

CHContentGateway& CHContentGateway::sharedInstance() {
    // Allocated once and never deleted, so the returned reference stays valid even during static
    // destruction.
    static CHContentGateway* instance = new CHContentGateway;
    return *instance;
}

CHContentGateway::CHContentGateway() {
    if (std::getenv("CHRunningTests")) {
        m_httpClient = std::make_shared<CHFakeClient>();
    } else {
        m_httpClient = std::make_shared<CHHttpRealClient>();
    }
}

void CHContentGateway::retrieveChannelsWithSuccessHandler(CHHttpClient::OptionalJSONBlock success,
                                                          CHHttpClient::FailureBlock failure) {
    m_httpClient->retrieveChannelsWithSuccessHandler(std::move(success), std::move(failure));
}

void CHContentGateway::retrieveChannelWithChannelId(const std::string& channelId, CHHttpClient::OptionalJSONBlock success,
                                                    CHHttpClient::FailureBlock failure) {
    m_httpClient->retrieveChannelWithChannelId(channelId, std::move(success), std::move(failure));
}

void CHContentGateway::sendAnalyticsEventWithUrl(const std::string& url) { m_httpClient->sendAnalyticsEventWithUrl(url); }

void CHContentGateway::fetchRecommendedVideosForVideoWithId(const std::string& videoId,
                                                            std::function<void(const CHVideoList& videos)> success,
                                                            CHHttpClient::FailureBlock failure) {
    m_httpClient->fetchRecommendedVideosForVideoWithId(
        videoId,
        [success, failure](const util::JSON* list) {
            CHVideoList videos;
            // An answer that is not an array is reported as a failure with no error, while a null
            // answer counts as an empty list and still calls success.
            if (list && list->getType() != util::JSON::Type::Array) {
                if (failure) failure(std::nullopt);
                return;
            }
            if (list) {
                for (const auto& element : list->getArray()) {
                    // Elements the parser rejects are silently skipped rather than failing the
                    // whole list.
                    if (auto video = CHServerResponseParser::newVideoFromVideoJSONDict(element)) videos.push_back(video);
                }
            }
            if (success) success(videos);
        },
        failure);
}
