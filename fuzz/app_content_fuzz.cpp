#include "app/core/CHModel.h"
#include "app/core/CHServerResponseParser.h"
#include "app/core/ColorExtensions.h"

#include "util/JSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The channel service's answers come from the network: every rule of the parser must take any
// JSON, and whatever it makes must archive and read back to the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = [] {
        CHModel::registerArchivableClasses();
        return true;
    }();
    (void)registered;
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)colorFromHexString(text, 1.0);

    util::JSON json;
    try {
        json = util::JSON::parse(text);
    } catch (const util::JSON::JSONException&) {
        return 0;
    }
    CHChannelList channels = CHServerResponseParser::parseServerResponseDictionary(json);
    auto channel = CHServerResponseParser::newChannelFromChannelJSONDict(json);
    channel->videos.push_back(CHServerResponseParser::newVideoFromVideoJSONDict(json));
    (void)CHServerResponseParser::newThemeFromThemeJSONDict(&json);
    (void)CHServerResponseParser::newBannerFromBannerJSONDic(&json);
    (void)CHServerResponseParser::eventsArrayFromJSONEventsArray(&json);

    auto model = std::make_shared<CHModel>();
    model->contentManager().channels.set(channels);
    model->contentManager().featuredChannel.set(channel);
    host::base::Data first = model->archivedData();
    host::base::Data second = CHModel::modelFromArchiveData(first)->archivedData();
    if (first != second) std::abort();
    return 0;
}
