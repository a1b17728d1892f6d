#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cloud {

// A catalogue folder holds "catalogue.json" (the channels and videos the channel service answers
// from) and, under "media/", the files its URLs name below "{base}/static/". The media are made at
// build time from the catalogue: one PNG per image and one HLS playlist per video.

// What a picture is for, by the list that names it.
enum class CatalogueImageKind {
    TILE,       // a channel's "channel" thumbnail: the upright tile of the channel grids
    THUMBNAIL,  // any other thumbnail: a video's title card, a channel's wide picture
    BACKGROUND, // a theme's portrait or landscape background
    LOGO,       // a theme's logo, shown over the title bar and the pages
    BANNER,     // a channel banner's portrait or landscape picture
};

// One PNG the catalogue names.
struct CatalogueImage {
    std::string path; // below "media/", e.g. "channels/ch-1/tile-400.png"
    int width = 0;
    int height = 0;
    // The colour of the channel it belongs to, 0xRRGGBB; for a banner, the colour of the channel
    // it links to (or, linking to none or to its own, the opposite colour), so it stands apart.
    uint32_t rgb = 0;
    CatalogueImageKind kind = CatalogueImageKind::THUMBNAIL;
};

// One picture of the catalogue as it is drawn, for what it is: a tile, title card or background in
// its colour with one plain round mark whose place and size come from a fixed seed and the file's
// path; a logo as a pill on a clear ground; a banner with its motif left of the middle and high
// up, where the page's slanted lower edge and button leave it in view. The catalogue gives each
// picture the shape of the place the app shows it in, so nothing is stretched and the round marks
// stay round. The same image always gives the same pixels.
class CataloguePicture {
public:
    explicit CataloguePicture(const CatalogueImage& image);
    // The colour of pixel (x, y), 0xRRGGBBAA.
    uint32_t pixel(int x, int y) const;

private:
    CatalogueImage m_image;
    uint32_t m_ink = 0; // the mark's and motif's colour
    int m_markX = 0;
    int m_markY = 0;
    int m_markRadius = 0;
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
