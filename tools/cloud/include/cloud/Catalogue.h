#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cloud {

// A catalogue folder holds "catalogue.json" (the channels and videos the channel service answers
// from) and, under "media/", the files its URLs name below "{base}/static/". The media are made at
// build time from the catalogue: one PNG per image and one HLS playlist per video.

// One PNG the catalogue names.
struct CatalogueImage {
    std::string path; // below "media/", e.g. "channels/ch-1/tile-400.png"
    int width = 0;
    int height = 0;
    uint32_t rgb = 0; // the colour of the channel it belongs to, 0xRRGGBB
};

// One video's playlist.
struct CatalogueVideo {
    std::string id;
    std::string playlistPath; // below "media/", ending in ".m3u8"
    double durationSeconds = 0;
};

struct CatalogueMedia {
    std::vector<CatalogueImage> images; // each path once, in catalogue order
    std::vector<CatalogueVideo> videos; // in catalogue order
};

// The file name of the catalogue inside its folder, and the folder of its media.
inline constexpr const char* CATALOGUE_FILE = "catalogue.json";
inline constexpr const char* CATALOGUE_MEDIA_FOLDER = "media";

// Reads and checks the catalogue of `directory` and lists the media its URLs name. False with
// `error` set (naming the member at fault) when the file cannot be read or the catalogue is not
// well formed; the channel service refuses such a catalogue the same way.
bool readCatalogueMedia(const std::string& directory, CatalogueMedia& media, std::string& error);

} // namespace cloud
