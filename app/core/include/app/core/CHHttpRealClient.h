#pragma once

#include "app/core/CHHTTPRequestOperationManager.h"
#include "app/core/CHHttpClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The channel service client: POSTs field-selection queries with the user's access token and
// checks the answers' shapes; fires the content records' tracking pixels. Main thread only.
class CHHttpRealClient : public CHHttpClient, public std::enable_shared_from_this<CHHttpRealClient> {
public:
    static constexpr const char* CHANNELS_PATH = "/channel/2/apps/Zibbstv/zibbstv/channels/select";
    static constexpr const char* RECOMMENDATIONS_PATH =
        "/channel/2/apps/Zibbstv/zibbstv/recommendations/videos/<VideoIDToken>/select";

    CHHttpRealClient();

    void retrieveChannelsWithSuccessHandler(OptionalJSONBlock success, FailureBlock failure) override;
    void retrieveChannelWithChannelId(const std::string& channelId, OptionalJSONBlock success,
                                      FailureBlock failure) override;
    // The token goes only to a pixel on the service's own scheme, host and port; a pixel that is not
    // a well-formed http(s) URL is not fired.
    void sendAnalyticsEventWithUrl(const std::string& url) override;
    // An id that is not unreserved characters and "/" (without "." or ".." segments) fails with
    // no error and sends nothing.
    void fetchRecommendedVideosForVideoWithId(const std::string& videoId, OptionalJSONBlock success,
                                              FailureBlock failure) override;

    // Reads the token on a global queue; hands it on on the main thread, or calls `failure` there
    // when it is empty.
    void getAccessTokenWithSuccessHandler(std::function<void(const std::string& token)> success,
                                          std::function<void()> failure);
    static CHHttpRequest buildRequestWithURL(const std::string& url, const std::string& body, const std::string& token);
    // None without an identity.
    static std::optional<std::string> fetchUrl();
    static std::optional<std::string> recommendedVideosFetchUrlForVideoId(const std::string& videoId);
    static bool isAcceptableVideoId(const std::string& videoId);

    CHHTTPRequestOperationManager& httpRequestManager() { return *m_httpRequestManager; }

private:
    void post(const std::optional<std::string>& url, std::string body,
              std::function<void(const util::JSON& answer)> onAnswer, FailureBlock failure);

    std::shared_ptr<CHHTTPRequestOperationManager> m_httpRequestManager;
};
