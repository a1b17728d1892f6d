#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "Service.h"
#include "cloud/Catalogue.h"

namespace cloud {

// A catalogue as read from its folder: plain data, never changed once read.
struct ContentCatalogue {
    std::string directory;
    nlohmann::json channels = nlohmann::json::array(); // the channel objects as written
    std::map<std::string, nlohmann::json> videos;      // the video objects as written, by id
    // The ids of the channels listing each video, in catalogue order.
    std::map<std::string, std::vector<std::string>> videoChannels;
    CatalogueMedia media;

    // Null with `error` set when the catalogue of `directory` cannot be read or is not well formed.
    static std::shared_ptr<const ContentCatalogue> read(const std::string& directory, std::string& error);
    // The channel object with `id`, or null.
    const nlohmann::json* findChannel(const std::string& id) const;
};

// A path below a root as the catalogue and the static service accept it: relative, of segments
// made of letters, digits, ".", "-" and "_", none empty, "." or "..".
bool isConfinedPath(const std::string& path);

// The catalogue the content services answer from (none until one is loaded) and the base URL that
// "{base}" in its texts stands for. Thread-safe.
class ContentLibrary {
public:
    bool load(const std::string& directory, std::string& error);
    std::shared_ptr<const ContentCatalogue> catalogue() const;
    void setBaseUrl(std::string baseUrl);
    std::string baseUrl() const;

private:
    mutable host::base::Mutex m_mutex;
    std::shared_ptr<const ContentCatalogue> m_catalogue TESSEL_GUARDED_BY(m_mutex);
    std::string m_baseUrl TESSEL_GUARDED_BY(m_mutex);
};

// The channel service (channels and recommendations), the tracking pixels and the catalogue's media.
void registerChannelService(Routes& routes, ServiceContext& context, const ContentLibrary& library);
void registerPixelService(Routes& routes);
void registerStaticService(Routes& routes, const ContentLibrary& library);

} // namespace cloud
