// tessel-catalogue-media SOURCE_DIR OUT_DIR: makes the catalogue folder OUT_DIR from the catalogue
// of SOURCE_DIR. Copies catalogue.json and writes, below OUT_DIR/media, every PNG and playlist its
// "{base}/static/..." URLs name:
//   - a PNG of the image's width and height, drawn for what it is (`cloud::CataloguePicture`), so
//     every build writes the same bytes;
//   - per video an HLS media playlist of 6 s segments (the last one shorter) that add up to the
//     video's "durationSeconds", closed with #EXT-X-ENDLIST.
// Each file is written beside its place and renamed into it. Exits 1 with a message on any failure.

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cloud/Catalogue.h"

namespace {

namespace fs = std::filesystem;

// Playlist segment length, the usual one for HLS.
constexpr double SEGMENT_SECONDS = 6;

// Writes the image's PNG to `path`. Kept free of objects with destructors: libpng reports errors
// by a long jump back into it.
bool writePng(const char* path, const cloud::CatalogueImage& image, const cloud::CataloguePicture& picture) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    auto* row = static_cast<png_byte*>(std::malloc(static_cast<size_t>(image.width) * 4));
    if (!png || !info || !row) {
        png_destroy_write_struct(&png, &info);
        std::free(row);
        std::fclose(file);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::free(row);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Rows repeat one another, so the "up" filter leaves almost nothing to compress.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t rgba = picture.pixel(x, y);
            row[x * 4] = static_cast<png_byte>(rgba >> 24);
            row[x * 4 + 1] = static_cast<png_byte>(rgba >> 16);
            row[x * 4 + 2] = static_cast<png_byte>(rgba >> 8);
            row[x * 4 + 3] = static_cast<png_byte>(rgba);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::free(row);
    return std::fclose(file) == 0;
}

std::string playlist(double durationSeconds) {
    const auto segments = static_cast<int>(std::ceil(durationSeconds / SEGMENT_SECONDS));
    std::ostringstream text;
    text << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" << static_cast<int>(SEGMENT_SECONDS)
         << "\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    char line[64];
    for (int i = 0; i < segments; ++i) {
        const double length =
            i + 1 < segments ? SEGMENT_SECONDS : durationSeconds - SEGMENT_SECONDS * (segments - 1);
        std::snprintf(line, sizeof(line), "#EXTINF:%.3f,\nsegment-%05d.ts\n", length, i);
        text << line;
    }
    text << "#EXT-X-ENDLIST\n";
    return text.str();
}

bool writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// Writes through `write` to a temporary file beside `target`, then renames it into place.
template <typename Write>
bool replaceFile(const fs::path& target, Write write, std::string& error) {
    std::error_code code;
    fs::create_directories(target.parent_path(), code);
    if (code) {
        error = "cannot make " + target.parent_path().string() + ": " + code.message();
        return false;
    }
    const fs::path temporary = target.string() + ".tmp";
    if (!write(temporary)) {
        fs::remove(temporary, code);
        error = "cannot write " + target.string();
        return false;
    }
    fs::rename(temporary, target, code);
    if (code) {
        error = "cannot rename into " + target.string() + ": " + code.message();
        return false;
    }
    return true;
}

bool makeCatalogueFolder(const std::string& sourceDir, const std::string& outDir, std::string& error) {
    cloud::CatalogueMedia media;
    if (!cloud::readCatalogueMedia(sourceDir, media, error)) return false;
    const fs::path out(outDir);
    const fs::path mediaDir = out / cloud::CATALOGUE_MEDIA_FOLDER;
    for (const auto& image : media.images) {
        const cloud::CataloguePicture picture(image);
        auto write = [&](const fs::path& path) { return writePng(path.c_str(), image, picture); };
        if (!replaceFile(mediaDir / image.path, write, error)) return false;
    }
    for (const auto& video : media.videos) {
        const std::string text = playlist(video.durationSeconds);
        auto write = [&](const fs::path& path) { return writeText(path, text); };
        if (!replaceFile(mediaDir / video.playlistPath, write, error)) return false;
    }
    std::ifstream in(fs::path(sourceDir) / cloud::CATALOGUE_FILE, std::ios::binary);
    std::stringstream catalogue;
    catalogue << in.rdbuf();
    auto write = [&](const fs::path& path) { return writeText(path, catalogue.str()); };
    return replaceFile(out / cloud::CATALOGUE_FILE, write, error);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessel-catalogue-media SOURCE_DIR OUT_DIR\n");
        return 2;
    }
    std::string error;
    if (!makeCatalogueFolder(argv[1], argv[2], error)) {
        std::fprintf(stderr, "tessel-catalogue-media: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
