/*
 * Builds immutable shared Image objects from bytes, files, bitmaps or bundle resource names. Every
 * decoding path goes through decodeLogged, which picks the PNG or JPEG decoder by the leading
 * signature bytes and logs one warning on refusal, so callers see only nullptr. Loading from a
 * file takes the scale from an @2x or @3x suffix and keeps the file name.
 */
#include "host/ui/Image.h"

#include <optional>

#include "host/base/Bundle.h"
#include "host/base/Files.h"
#include "host/device/Device.h"
#include "host/ui/Diagnostics.h"

namespace host::ui {
namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// The scale a file name declares ("name@2x.png" is 2).
double scaleOfFileName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2.0;
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3.0;
    return 1.0;
}

// Decodes `bytes` by their signature; logs one WARNING and returns false when refused.
bool decodeLogged(std::string_view bytes, Bitmap& bitmap) {
    std::string error;
    bool ok;
    // Data with neither signature is refused without calling a decoder.
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) {
        ok = decodePng(bytes, bitmap, error);
    } else if (startsWith(bytes, "\xff\xd8\xff")) {
        ok = decodeJpeg(bytes, bitmap, error);
    } else {
        ok = false;
        error = "image data is neither PNG nor JPEG";
    }
    if (!ok) logMessage(LogLevel::WARNING, "Image refused: " + error);
    return ok;
}

} // namespace

std::shared_ptr<const Image> Image::imageWithData(std::string_view bytes, double scale) {
    Bitmap bitmap;
    // Returns nullptr on refusal; the warning is already logged.
    if (!decodeLogged(bytes, bitmap)) return nullptr;
    return std::make_shared<const Image>(std::move(bitmap), scale);
}

std::shared_ptr<const Image> Image::imageWithContentsOfFile(const std::string& path) {
    std::string bytes;
    // An unreadable file returns nullptr with no log here.
    if (!host::base::readWholeFile(path, bytes)) return nullptr;
    Bitmap bitmap;
    if (!decodeLogged(bytes, bitmap)) return nullptr;
    size_t slash = path.find_last_of('/');
    // The name is the last path component, extension included.
    return std::make_shared<const Image>(std::move(bitmap), scaleOfFileName(path),
                                         slash == std::string::npos ? path : path.substr(slash + 1));
}

std::shared_ptr<const Image> Image::imageWithBitmap(Bitmap bitmap, double scale) {
    return std::make_shared<const Image>(std::move(bitmap), scale);
}

std::shared_ptr<const Image> Image::imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    auto bundle = host::base::Bundle::mainBundle();
    auto screen = host::device::mainScreen();
    std::optional<std::string> path;
    // On screens of scale 2 or more, the @2x PNG is tried first, then the plain PNG, then the name
    // with an empty type. A 3x screen still looks only for @2x.
    if (screen && screen->scale >= 2) path = bundle->pathForResource(name + "@2x", "png");
    if (!path) path = bundle->pathForResource(name, "png");
    if (!path) path = bundle->pathForResource(name, "");
    if (!path) return nullptr;
    return imageWithContentsOfFile(*path);
}

std::shared_ptr<const Image> Image::resizableImageWithCapInsets(const EdgeInsets& insets) const {
    // Returns a new image with this bitmap, scale and name plus the insets; this image is
    // unchanged.
    return std::make_shared<const Image>(m_bitmap, m_scale, m_name, insets);
}

} // namespace host::ui
