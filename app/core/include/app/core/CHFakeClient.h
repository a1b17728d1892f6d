#pragma once

#include "app/core/CHHttpClient.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Answers every content call from the JSON files of the main bundle, for running against fixed
// content. The set is chosen by the environment variable "CHTestData". Files are read when a call
// is made; every success block runs later on the main thread, and no failure block is ever called.
// Main thread only.
class CHFakeClient : public CHHttpClient {
public:
    enum TestData : int64_t { BASIC = 0, BANNER = 1, FEATURED_THEME = 2, FEATURED_THEME_AND_BANNER = 3, TV_GUIDE = 4 };

    CHFakeClient();

    int64_t testData() const { return m_testData; }
    void setTestData(int64_t testData) { m_testData = testData; }

    void retrieveChannelsWithSuccessHandler(OptionalJSONBlock success, FailureBlock failure) override;
    void retrieveChannelWithChannelId(const std::string& channelId, OptionalJSONBlock success,
                                      FailureBlock failure) override;
    void sendAnalyticsEventWithUrl(const std::string& url) override;
    void fetchRecommendedVideosForVideoWithId(const std::string& videoId, OptionalJSONBlock success,
                                              FailureBlock failure) override;

    // The decoded channel fixture of the current set (dates moved for the TV guide); none when
    // the file is missing or unreadable.
    std::optional<util::JSON> getAllChannelsDicFromFile() const;
    static std::optional<util::JSON> getAChannelWithId(const std::string& channelId, const util::JSON& allChannels);
    static util::JSON fixDatesForTVGuideForJSON(const util::JSON& root);

private:
    int64_t m_testData = BASIC;
};
