/*
 * Decodes arbitrary bytes as PNG and then as JPEG. It aborts when a decode that reports success
 * yields a bitmap with non-positive or oversized sides, or with a pixel buffer whose size is not
 * width × height × 4.
 */
#include "host/ui/Image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Image bytes arrive from the network (thumbnails, ad creatives).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    host::ui::Bitmap bitmap;
    std::string error;
    // The same bitmap and error are reused by both decoders; a bitmap is checked only when its
    // decoder returns true.
    for (bool png : {true, false}) {
        bool ok = png ? host::ui::decodePng(bytes, bitmap, error) : host::ui::decodeJpeg(bytes, bitmap, error);
        if (!ok) continue;
        if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > host::ui::Image::MAX_PIXELS_PER_SIDE ||
            bitmap.height > host::ui::Image::MAX_PIXELS_PER_SIDE ||
            bitmap.rgba.size() != static_cast<size_t>(bitmap.width) * bitmap.height * 4)
            std::abort();
    }
    return 0;
}
