#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/ui/Geometry.h"

namespace host::ui {

// Decoded pixels: 8-bit RGBA, not premultiplied, rows top to bottom without padding.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// An immutable picture: its pixels, the scale they were made for (pixels per point) and the cap
// insets of a stretchable image. Shared through std::shared_ptr; thread-safe once made.
class Image {
public:
    // Images larger than this are refused: the bytes come from the network, and a small file can
    // declare a huge picture.
    static constexpr int MAX_PIXELS_PER_SIDE = 8192;
    static constexpr int64_t MAX_PIXELS = 32 * 1000 * 1000;

    // The image `name` of the main bundle: "<name>@2x.png" on a 2x screen when it exists, then
    // "<name>.png", then `name` as given (with its own extension, JPEG included). Null when there
    // is no such file or it cannot be decoded.
    static std::shared_ptr<const Image> imageNamed(const std::string& name);
    // Decodes PNG or JPEG bytes, told apart by their signature. Null, with one WARNING, for any
    // other data, damaged or truncated data, or a picture over the caps.
    static std::shared_ptr<const Image> imageWithData(std::string_view bytes, double scale = 1.0);
    // The file's bytes decoded; a name ending in "@2x" before its extension gives scale 2.
    static std::shared_ptr<const Image> imageWithContentsOfFile(const std::string& path);
    // An image of `bitmap` (used by image contexts and tests).
    static std::shared_ptr<const Image> imageWithBitmap(Bitmap bitmap, double scale = 1.0);

    // The size in points: pixels divided by the scale.
    Size size() const { return {m_bitmap.width / m_scale, m_bitmap.height / m_scale}; }
    double scale() const { return m_scale; }
    const Bitmap& bitmap() const { return m_bitmap; }
    const EdgeInsets& capInsets() const { return m_capInsets; }
    // The file name it was loaded under, when it came from a file (for dumps and tests).
    const std::string& name() const { return m_name; }

    // The same pixels, stretched between the given insets when drawn larger.
    std::shared_ptr<const Image> resizableImageWithCapInsets(const EdgeInsets& insets) const;

    Image(Bitmap bitmap, double scale, std::string name = {}, EdgeInsets capInsets = {})
        : m_bitmap(std::move(bitmap)), m_scale(scale > 0 ? scale : 1.0), m_name(std::move(name)),
          m_capInsets(capInsets) {}

private:
    Bitmap m_bitmap;
    double m_scale;
    std::string m_name;
    EdgeInsets m_capInsets;
};

// The decoders behind Image, without the logging: false with `error` set for anything refused.
bool decodePng(std::string_view bytes, Bitmap& out, std::string& error);
bool decodeJpeg(std::string_view bytes, Bitmap& out, std::string& error);

} // namespace host::ui
