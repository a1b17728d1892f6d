/*
 * Checks image decoding, refusal and named lookup with PNG and JPEG data built in memory through
 * libpng and libjpeg. The encoders make uniform images of a given size. pngHeaderDeclaring patches
 * a real 1 x 1 PNG to declare other dimensions, so size limits can be reached without large
 * buffers. Each refused input must give a null image and exactly one warning in the fixture's
 * logLines.
 */
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "UiTestFixture.h"
#include "testsupport/TempDir.h"
#include "host/base/Bundle.h"
#include "host/ui/Image.h"

namespace host::ui {
namespace {

std::string encodePng(int width, int height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0x80);
    png_alloc_size_t size = 0;
    // Two passes: with a null buffer libpng only reports the size it needs. The second call writes
    // into a string of that size, which is then trimmed to the size actually written.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

std::string encodeJpeg(int width, int height) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates the output buffer. It is copied into the string before the
    // compressor is destroyed, then freed.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3, 200);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// A PNG header that declares `width` x `height` pixels, with a valid header checksum.
std::string pngHeaderDeclaring(uint32_t width, uint32_t height) {
    std::string png = encodePng(1, 1);
    auto put32 = [&](size_t at, uint32_t v) {
        // Writes v big-endian, as PNG stores integers.
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    // The IHDR chunk follows the 8-byte signature and its 4-byte length: type at 12, width at 16,
    // height at 20. Its CRC covers the type and 13 data bytes, 17 in all, and sits at 29.
    put32(16, width);
    put32(20, height);
    uint32_t crc = static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    put32(29, crc);
    return png;
}

class ImageTest : public UiTest {};

TEST_F(ImageTest, DecodesPngAndJpegWithTheirSizes) {
    auto png = Image::imageWithData(encodePng(30, 20), 2.0);
    ASSERT_TRUE(png);
    // 30 x 20 pixels at scale 2 give a 15 x 10 point size, while the bitmap keeps all 30 x 20 x 4
    // bytes.
    EXPECT_EQ(png->size(), (Size{15, 10}));
    EXPECT_EQ(png->bitmap().rgba.size(), 30u * 20 * 4);
    auto jpeg = Image::imageWithData(encodeJpeg(16, 8));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), (Size{16, 8}));
    // JPEG carries no alpha, so the first pixel's alpha byte is expected to be opaque.
    EXPECT_EQ(jpeg->bitmap().rgba[3], 0xFF);
    EXPECT_TRUE(logLines.empty());
}

TEST_F(ImageTest, RefusesDamagedTruncatedForeignAndOversizedImagesWithOneWarningEach) {
    std::string png = encodePng(40, 40);
    std::string jpeg = encodeJpeg(40, 40);
    std::string flipped = png;
    flipped[png.size() / 2] ^= 0x5A;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated PNG", png.substr(0, png.size() / 2)},
        {"damaged PNG", flipped},
        {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2)},
        {"not an image", "GIF89a"},
        {"empty", ""},
        {"too wide", pngHeaderDeclaring(8193, 1)},
        {"too many pixels", pngHeaderDeclaring(8000, 4001)},
    };
    for (const auto& c : cases) {
        logLines.clear();
        EXPECT_EQ(Image::imageWithData(c.bytes), nullptr) << c.name;
        ASSERT_EQ(logLines.size(), 1u) << c.name;
        EXPECT_EQ(logLines[0].rfind("WARNING Image refused: ", 0), 0u) << logLines[0];
    }
    // After the loop, logLines holds the last case's warning. That header declares 8000 x 4001 =
    // 32,008,000 pixels while each side stays below 8193.
    EXPECT_NE(logLines[0].find("too large"), std::string::npos);
}

TEST_F(ImageTest, NamedImagesPreferTheDoubleScaleFile) {
    testsupport::TempDir dir;
    dir.write("Info.json", "{}");
    dir.write("badge.png", encodePng(10, 10));
    dir.write("badge@2x.png", encodePng(20, 20));
    dir.write("photo.jpg", encodeJpeg(4, 4));
    auto previous = host::base::Bundle::mainBundle();
    host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(dir.path()));
    auto badge = Image::imageNamed("badge");
    ASSERT_TRUE(badge);
    // With both files present, the @2x file is chosen and its 20 pixels give a 10 point size. Once
    // the screen is set to scale 1, the plain file is chosen.
    EXPECT_EQ(badge->scale(), 2.0);
    EXPECT_EQ(badge->size(), (Size{10, 10}));
    EXPECT_EQ(badge->name(), "badge@2x.png");
    host::device::setMainScreen(host::device::Screen{320, 480, 1.0f});
    EXPECT_EQ(Image::imageNamed("badge")->scale(), 1.0);
    EXPECT_EQ(Image::imageNamed("photo.jpg")->size(), (Size{4, 4}));
    EXPECT_EQ(Image::imageNamed("missing"), nullptr);
    auto stretchable = badge->resizableImageWithCapInsets({2, 3, 4, 5});
    EXPECT_EQ(stretchable->capInsets(), (EdgeInsets{2, 3, 4, 5}));
    host::base::Bundle::setMainBundle(previous);
}

} // namespace
} // namespace host::ui
