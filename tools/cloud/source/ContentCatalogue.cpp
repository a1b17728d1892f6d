/*
 * Reads a content catalogue file from a directory into a ContentCatalogue. It checks the file's
 * channels and videos and collects the media to generate: images with size, colour and kind, and
 * playlists with a duration. Reader works in passes. It stores the videos, gathers every channel's
 * colour, walks the channels (their images, banners and video lists, which record owners and a
 * colour for each video), and then checks each video's thumbnails and renditions. Any fault throws
 * a CatalogueError carrying its location, which read turns into error text. ContentLibrary keeps
 * the current catalogue and base URL behind a mutex and replaces the catalogue only after a
 * successful read.
 */
#include "ContentCatalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace cloud {
namespace {

using nlohmann::json;

// URLs of the catalogue's own media start with this; the rest is a path below "media/".
constexpr std::string_view STATIC_PREFIX = "{base}/static/";
// The largest image side the media generator draws.
constexpr int64_t MAX_IMAGE_SIDE = 4096;
// Colour of images whose channel has no "#RRGGBB" background colour.
constexpr uint32_t FALLBACK_RGB = 0x808080;
// Publication offsets beyond a century are typing errors (and would overflow the milliseconds).
constexpr int64_t MAX_PUBLICATION_HOURS = 100 * 366 * 24;
// A playlist longer than a day is a typing error.
constexpr double MAX_DURATION_SECONDS = 24 * 3600;

// Thrown only within the reader. ContentCatalogue::read catches it and puts the file name in front
// of its message.
struct CatalogueError {
    std::string message;
};

// The media path of `url`, or empty when it does not name the catalogue's own media.
std::string mediaPath(const std::string& url, const std::string& where, const char* extension) {
    // A URL without the prefix is an outside link: it gives "" and is skipped.
    // "{base}/static/a/b.png" gives "a/b.png".
    if (url.compare(0, STATIC_PREFIX.size(), STATIC_PREFIX) != 0) return {};
    std::string path = url.substr(STATIC_PREFIX.size());
    if (!isConfinedPath(path))
        throw CatalogueError{where + ": \"url\" names a path outside the media folder"};
    if (!path.ends_with(extension)) throw CatalogueError{where + ": \"url\" must end in " + extension};
    return path;
}

// Only a "#RRGGBB" theme.backgroundColor, in either letter case, is used, so "#1a2B3c" gives
// 0x1A2B3C; any other value gives FALLBACK_RGB.
uint32_t channelRgb(const json& channel) {
    // contains is checked before operator[] because the const operator[] needs the key to be
    // present.
    const json* theme = channel.contains("theme") ? &channel["theme"] : nullptr;
    if (!theme || !theme->is_object() || !theme->contains("backgroundColor")) return FALLBACK_RGB;
    const json& colour = (*theme)["backgroundColor"];
    if (!colour.is_string()) return FALLBACK_RGB;
    const std::string text = colour.get<std::string>();
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
        return FALLBACK_RGB;
    }
    return static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
}

class Reader {
public:
    explicit Reader(ContentCatalogue& catalogue) : m_catalogue(catalogue) {}

    void read(const json& root) {
        if (!root.is_object()) throw CatalogueError{"the catalogue must be a JSON object"};
        for (const auto& [key, value] : root.items()) {
            if (key != "channels" && key != "videos") throw CatalogueError{"unknown member \"" + key + "\""};
        }
        // Both lists are required. "videos" is fetched first, so when both are missing the error
        // names "videos".
        const json& videos = arrayMember(root, "videos", "the catalogue");
        const json& channels = arrayMember(root, "channels", "the catalogue");
        // Videos first: channels name them, and a video's images take its first channel's colour.
        std::vector<std::string> videoOrder;
        for (size_t i = 0; i < videos.size(); ++i) {
            const std::string where = "videos[" + std::to_string(i) + "]";
            const std::string id = idOf(videos[i], where);
            if (m_catalogue.videos.count(id)) throw CatalogueError{where + ": a second video \"" + id + "\""};
            // The video's JSON is stored as given, keyed by id, and checked further only after the
            // channels are read.
            m_catalogue.videos[id] = videos[i];
            videoOrder.push_back(id);
        }
        // A banner takes the colour of the channel it links to, which may come later.
        std::map<std::string, uint32_t> channelColours;
        // This pass quietly skips malformed channels, because the strict pass below reports them.
        for (const json& channel : channels) {
            if (channel.is_object() && channel.contains("id") && channel["id"].is_string())
                channelColours.emplace(channel["id"].get<std::string>(), channelRgb(channel));
        }
        std::set<std::string> channelIds;
        for (size_t i = 0; i < channels.size(); ++i) {
            const std::string where = "channels[" + std::to_string(i) + "]";
            const json& channel = channels[i];
            const std::string id = idOf(channel, where);
            // Repeated channel ids fail on their second occurrence.
            if (!channelIds.insert(id).second)
                throw CatalogueError{where + ": a second channel \"" + id + "\""};
            const uint32_t rgb = channelRgb(channel);
            images(channel, "thumbnails", where, rgb, CatalogueImageKind::TILE);
            if (channel.contains("theme") && channel["theme"].is_object()) {
                images(channel["theme"], "backgrounds", where + ".theme", rgb, CatalogueImageKind::BACKGROUND);
                images(channel["theme"], "landscapeBackgrounds", where + ".theme", rgb, CatalogueImageKind::BACKGROUND);
                images(channel["theme"], "logos", where + ".theme", rgb, CatalogueImageKind::LOGO);
            }
            if (channel.contains("banner") && channel["banner"].is_object()) {
                const json& banner = channel["banner"];
                // The default is the channel colour with all 24 bits flipped, so 0x102030 gives
                // 0xEFDFCF. A linked channel's colour replaces it only when it differs, so a
                // banner's colour always differs from its channel's.
                uint32_t bannerRgb = 0xFFFFFF ^ rgb;
                if (auto target = banner.find("linkTarget"); target != banner.end() && target->is_string()) {
                    auto linked = channelColours.find(target->get<std::string>());
                    if (linked != channelColours.end() && linked->second != rgb) bannerRgb = linked->second;
                }
                for (const char* list : {"landscapeBanners", "portraitBanners"}) {
                    images(banner, list, where + ".banner", bannerRgb, CatalogueImageKind::BANNER);
                }
            }
            // A channel's video list is optional, but when present it must be an array of known
            // video ids.
            if (!channel.contains("videos")) continue;
            const json& listed = arrayMember(channel, "videos", where);
            for (size_t j = 0; j < listed.size(); ++j) {
                const std::string at = where + ".videos[" + std::to_string(j) + "]";
                if (!listed[j].is_string()) throw CatalogueError{at + " must be a video id"};
                const std::string videoId = listed[j].get<std::string>();
                if (!m_catalogue.videos.count(videoId))
                    throw CatalogueError{at + ": no video \"" + videoId + "\""};
                // Owners gather in channel order, and one channel listing a video twice fails.
                auto& owners = m_catalogue.videoChannels[videoId];
                if (std::find(owners.begin(), owners.end(), id) != owners.end()) {
                    throw CatalogueError{at + ": \"" + videoId + "\" is listed twice"};
                }
                owners.push_back(id);
                // The first channel to list a video sets the colour of that video's thumbnails.
                if (!m_videoRgb.count(videoId)) m_videoRgb[videoId] = rgb;
            }
        }
        m_catalogue.channels = channels;
        // Videos are checked after every channel, so m_videoRgb is complete, and in file order, so
        // the error names the first faulty index.
        for (size_t i = 0; i < videoOrder.size(); ++i)
            video(videoOrder[i], "videos[" + std::to_string(i) + "]");
    }

private:
    static const json& arrayMember(const json& object, const char* key, const std::string& where) {
        auto it = object.find(key);
        if (it == object.end() || !it->is_array())
            throw CatalogueError{where + ": \"" + key + "\" must be an array"};
        return *it;
    }

    static std::string idOf(const json& value, const std::string& where) {
        if (!value.is_object()) throw CatalogueError{where + " must be an object"};
        auto it = value.find("id");
        if (it == value.end() || !it->is_string() || it->get<std::string>().empty()) {
            throw CatalogueError{where + ": \"id\" must be a non-empty string"};
        }
        return it->get<std::string>();
    }

    void images(const json& owner, const char* key, const std::string& ownerWhere, uint32_t rgb,
                CatalogueImageKind kind) {
        auto it = owner.find(key);
        // A missing or null list adds no images.
        if (it == owner.end() || it->is_null()) return;
        const std::string where = ownerWhere + "." + key;
        if (!it->is_array()) throw CatalogueError{where + " must be an array"};
        for (size_t i = 0; i < it->size(); ++i) image((*it)[i], where + "[" + std::to_string(i) + "]", rgb, kind);
    }

    void image(const json& value, const std::string& where, uint32_t rgb, CatalogueImageKind kind) {
        if (!value.is_object()) throw CatalogueError{where + " must be an object"};
        auto url = value.find("url");
        if (url == value.end() || !url->is_string())
            throw CatalogueError{where + ": \"url\" must be a string"};
        // Width and height must both be integers from 1 to MAX_IMAGE_SIDE.
        int64_t side[2] = {0, 0};
        const char* names[2] = {"width", "height"};
        for (int i = 0; i < 2; ++i) {
            auto it = value.find(names[i]);
            if (it == value.end() || !it->is_number_integer() || it->get<int64_t>() <= 0 ||
                it->get<int64_t>() > MAX_IMAGE_SIDE) {
                throw CatalogueError{where + ": \"" + names[i] + "\" must be a whole number from 1 to 4096"};
            }
            side[i] = it->get<int64_t>();
        }
        const std::string path = mediaPath(url->get<std::string>(), where, ".png");
        // Outside URLs add nothing. All fields are checked before this point, but the first
        // mention of a path fixes its size, colour and kind.
        if (path.empty() || !m_imagePaths.insert(path).second) return;
        // Of a channel's thumbnails, only the "channel" one is its tile.
        if (kind == CatalogueImageKind::TILE) {
            auto type = value.find("type");
            // A "type" other than the string "channel", or none at all, turns the tile into an
            // ordinary thumbnail.
            if (type == value.end() || *type != "channel") kind = CatalogueImageKind::THUMBNAIL;
        }
        m_catalogue.media.images.push_back(
            CatalogueImage{path, static_cast<int>(side[0]), static_cast<int>(side[1]), rgb, kind});
    }

    void video(const std::string& id, const std::string& where) {
        const json& value = m_catalogue.videos.at(id);
        if (auto hours = value.find("publicationHours"); hours != value.end() && !hours->is_null()) {
            // Past offsets are allowed, limited by size, so any value from -878400 to 878400 hours
            // passes.
            if (!hours->is_number_integer() || std::llabs(hours->get<int64_t>()) > MAX_PUBLICATION_HOURS) {
                throw CatalogueError{
                    where + ": \"publicationHours\" must be a whole number of at most a century, or null"};
            }
        }
        // A video's channels are derived from the channels' lists and may not be written on the
        // video.
        if (value.contains("channels"))
            throw CatalogueError{where + ": \"channels\" is made from the channels' lists"};
        const auto colour = m_videoRgb.find(id);
        // A video that no channel lists gets the fallback colour.
        images(value, "thumbnails", where, colour == m_videoRgb.end() ? FALLBACK_RGB : colour->second,
               CatalogueImageKind::THUMBNAIL);
        auto renditions = value.find("renditions");
        if (renditions == value.end() || renditions->is_null()) return;
        if (!renditions->is_array()) throw CatalogueError{where + ".renditions must be an array"};
        for (size_t i = 0; i < renditions->size(); ++i) {
            const std::string at = where + ".renditions[" + std::to_string(i) + "]";
            const json& rendition = (*renditions)[i];
            if (!rendition.is_object() || !rendition.contains("url") || !rendition["url"].is_string()) {
                throw CatalogueError{at + ": \"url\" must be a string"};
            }
            const std::string path = mediaPath(rendition["url"].get<std::string>(), at, ".m3u8");
            // Only renditions that point at the catalogue's own media need durationSeconds, which
            // must be above 0 and at most a day.
            if (path.empty()) continue;
            auto duration = value.find("durationSeconds");
            if (duration == value.end() || !duration->is_number() || !(duration->get<double>() > 0) ||
                duration->get<double>() > MAX_DURATION_SECONDS) {
                throw CatalogueError{where +
                                     ": \"durationSeconds\" must be a positive number of at most a day"};
            }
            // Each local rendition adds one playlist, carrying the video's single duration.
            m_catalogue.media.videos.push_back(CatalogueVideo{id, path, duration->get<double>()});
        }
    }

    ContentCatalogue& m_catalogue;
    // Image paths already added, which the image method uses to skip repeats across every owner.
    std::set<std::string> m_imagePaths;
    // Thumbnail colour for each video, taken from the first channel that lists it.
    std::map<std::string, uint32_t> m_videoRgb;
};

} // namespace

// Accepts only relative paths whose slash-separated segments use letters, digits, '.', '-' and
// '_', are not "." or "..", and are not empty. "a/b.png" passes; "/a", "a//b" and "a/../b" fail.
bool isConfinedPath(const std::string& path) {
    if (path.empty()) return false;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        const std::string segment =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The empty-segment check catches leading, trailing and doubled slashes.
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (unsigned char c : segment) {
            if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
        }
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::shared_ptr<const ContentCatalogue> ContentCatalogue::read(const std::string& directory,
                                                               std::string& error) {
    const std::string file = directory + "/" + CATALOGUE_FILE;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file;
        return nullptr;
    }
    std::stringstream text;
    text << in.rdbuf();
    const json root = json::parse(text.str(), nullptr, false);
    if (root.is_discarded()) {
        error = file + " is not JSON";
        return nullptr;
    }
    // The directory is kept with the catalogue, next to the file it was read from.
    auto catalogue = std::make_shared<ContentCatalogue>();
    catalogue->directory = directory;
    try {
        Reader(*catalogue).read(root);
    } catch (const CatalogueError& failure) {
        error = file + ": " + failure.message;
        return nullptr;
    }
    return catalogue;
}

const nlohmann::json* ContentCatalogue::findChannel(const std::string& id) const {
    for (const json& channel : channels) {
        // This relies on read having checked that every channel has a string id.
        if (channel["id"].get<std::string>() == id) return &channel;
    }
    return nullptr;
}

bool readCatalogueMedia(const std::string& directory, CatalogueMedia& media, std::string& error) {
    auto catalogue = ContentCatalogue::read(directory, error);
    if (!catalogue) return false;
    // Callers receive a copy of the media lists; the catalogue itself is discarded.
    media = catalogue->media;
    return true;
}

bool ContentLibrary::load(const std::string& directory, std::string& error) {
    auto catalogue = ContentCatalogue::read(directory, error);
    if (!catalogue) return false;
    // A failed read returned above, so the previous catalogue stays in place.
    host::base::MutexLock lock(m_mutex);
    m_catalogue = std::move(catalogue);
    return true;
}

std::shared_ptr<const ContentCatalogue> ContentLibrary::catalogue() const {
    host::base::MutexLock lock(m_mutex);
    // The shared pointer keeps the returned catalogue alive for the caller even after a later load
    // replaces it.
    return m_catalogue;
}

void ContentLibrary::setBaseUrl(std::string baseUrl) {
    host::base::MutexLock lock(m_mutex);
    m_baseUrl = std::move(baseUrl);
}

std::string ContentLibrary::baseUrl() const {
    host::base::MutexLock lock(m_mutex);
    return m_baseUrl;
}

} // namespace cloud
