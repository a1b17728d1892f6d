/*
 * Decodes PNG through libpng's simplified API and JPEG through libjpeg into 8-bit RGBA bitmaps.
 * Pixel dimensions are checked against Image's caps after the header is read and before any pixel
 * buffer is sized. On failure, both decoders return false with a message in error and leave out
 * untouched. libjpeg errors, and warnings too, longjmp back to the setjmp in decodeJpeg, which
 * frees the decompressor.
 */
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "host/ui/Image.h"

namespace host::ui {
namespace {

// Rejects zero or negative sides. The product is computed in int64_t, so two large sides cannot
// overflow before the comparison.
bool withinCaps(int64_t width, int64_t height, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "image has no pixels";
        return false;
    }
    if (width > Image::MAX_PIXELS_PER_SIDE || height > Image::MAX_PIXELS_PER_SIDE ||
        width * height > Image::MAX_PIXELS) {
        error = "image of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is too large";
        return false;
    }
    return true;
}

struct JpegError {
    // base must stay the first member, so that the jpeg_error_mgr pointer libjpeg passes back can
    // be cast to JpegError.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats libjpeg's message into the buffer, then jumps out; control never returns to libjpeg.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// libjpeg reports damaged and truncated data as warnings and fills in grey; treat them as errors.
void jpegEmitMessage(j_common_ptr info, int level) {
    // Messages with level 0 or higher are trace output and are dropped.
    if (level < 0) jpegErrorExit(info);
}

} // namespace

bool decodePng(std::string_view bytes, Bitmap& out, std::string& error) {
    png_image image;
    // The simplified API requires a zeroed struct with only the version set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = std::string("damaged PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    // Oversized dimensions are refused here, before the buffer below is allocated.
    if (!withinCaps(image.width, image.height, error)) {
        png_image_free(&image);
        return false;
    }
    // Asks for RGBA output whatever the source format, so PNG_IMAGE_SIZE gives width × height × 4
    // bytes.
    image.format = PNG_FORMAT_RGBA;
    Bitmap bitmap;
    bitmap.width = static_cast<int>(image.width);
    bitmap.height = static_cast<int>(image.height);
    bitmap.rgba.resize(PNG_IMAGE_SIZE(image));
    // A stride of 0 means packed rows; no background or colormap is given.
    if (!png_image_finish_read(&image, nullptr, bitmap.rgba.data(), 0, nullptr)) {
        error = std::string("damaged PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    out = std::move(bitmap);
    return true;
}

bool decodeJpeg(std::string_view bytes, Bitmap& out, std::string& error) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegEmitMessage;
    err.message[0] = 0;
    Bitmap bitmap;
    std::vector<uint8_t> row;
    jpeg_create_decompress(&info);
    // setjmp returns nonzero when jpegErrorExit jumps back from any libjpeg call below.
    if (setjmp(err.jump)) {
        error = std::string("damaged JPEG: ") + err.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    // TRUE makes a stream with no image an error.
    jpeg_read_header(&info, TRUE);
    if (!withinCaps(info.image_width, info.image_height, error)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Requests 4-byte RGBA pixels, a libjpeg-turbo colour space.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    bitmap.width = static_cast<int>(info.output_width);
    bitmap.height = static_cast<int>(info.output_height);
    // The buffer uses the output dimensions, known only after decompression starts, computed in
    // size_t.
    bitmap.rgba.resize(static_cast<size_t>(bitmap.width) * bitmap.height * 4);
    while (info.output_scanline < info.output_height) {
        // Each scanline is written straight into its own row of the bitmap.
        JSAMPROW rowPointer = bitmap.rgba.data() + static_cast<size_t>(info.output_scanline) * bitmap.width * 4;
        jpeg_read_scanlines(&info, &rowPointer, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out = std::move(bitmap);
    return true;
}

} // namespace host::ui
