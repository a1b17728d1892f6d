#pragma once

#include <array>
#include <optional>
#include <string>

// Fills the channel service's query templates for the main screen. The size tables are chosen by
// the larger screen side in pixels, read afresh on every call (0, "any other", without a screen).
class CHRequestQueryBuilder {
public:
    static std::string buildGetAllChannelsRequest();
    // The id is written as the inside of a JSON string (see escapedWhereString).
    static std::string buildGetIndividualChannelRequestWithChannelId(const std::string& channelId);
    static std::string buildGetVideoRecomendationRequest();

    static std::string channelsFieldsString();
    static std::string videoFieldsString();
    static std::array<std::string, 2> backgroundSizesArray();
    static std::array<std::string, 2> bannerSizesArray();
    static std::array<std::string, 3> thumbnailSizesStringArray();

    // The larger side of the main screen in pixels, rounded half away from zero; 0 without one.
    static long screenSizeKey();
    // `text` as the inside of a JSON string: "\" and "\"" escaped, control characters as \uXXXX.
    static std::string escapedWhereString(const std::string& text);

    static const std::string& channelsTemplate();
    static const std::string& videoFieldsTemplate();
    static const std::string& recommendationsTemplate();
};
