#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "host/ui/Image.h"
#include "host/ui/Layer.h"
#include "host/ui/View.h"

// Draws view trees with cairo and pango: the screen as the user would see it, pictures of single
// views, and offscreen image contexts for `drawRect` code. Main thread only.
namespace host::render {

// A rendered picture in pixels (premultiplied ARGB inside). Movable, not copyable.
class Frame {
public:
    Frame();
    ~Frame();
    Frame(Frame&&) noexcept;
    Frame& operator=(Frame&&) noexcept;

    int width() const;
    int height() const;
    // The colour at pixel (x, y), not premultiplied; clear outside the picture.
    host::ui::Color colorAt(int x, int y) const;
    // The pixels as straight (not premultiplied) RGBA.
    host::ui::Bitmap toBitmap() const;
    // PNG bytes (fast compression); empty on failure.
    std::string encodePng() const;
    // Writes the PNG through a temporary file and a rename; false with `error` on failure.
    bool writePng(const std::string& path, std::string& error) const;

    struct Impl;
    explicit Frame(std::unique_ptr<Impl> impl);
    Impl* impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

// How a font name of the app is drawn: a font family with weight and slant.
struct FontFace {
    std::string family;
    bool bold = false;
    bool italic = false;
};

// The font used for names the table does not know.
inline constexpr const char* FALLBACK_FONT_FAMILY = "DejaVu Sans";
// The bundle resource that maps font names, a host record file (host/base/RecordFile.h) with the
// list "fonts" of {"name": "...", "family": "...", "bold": "true", "italic": "false",
// "file": "Fonts/<file>.ttf"}; each file (bundle-relative) is added to the fonts the renderer can
// use.
inline constexpr const char* FONT_TABLE_RESOURCE = "fonts";

// Installs the renderer's text measurer, image-context factory and snapshotter into host/ui and
// loads the main bundle's font table. Idempotent.
void install();
// Puts host/ui's built-in hooks back and forgets the font table and image cache. For tests.
void uninstallForTesting();
// Replaces the font table (tests and the scripted run).
void setFontTable(std::map<std::string, FontFace> table);
// The face `fontName` maps to ("System" is the fallback family; "System-Bold" its bold face).
FontFace faceForFont(const std::string& fontName);

// The visible windows of the application, lowest level first, at the screen's pixel size.
Frame renderScreen();
// `view` and its subviews as shown now, at its bounds size times `scale` (0: screen scale).
Frame renderView(host::ui::View& view, double scale = 0);
// Renders the screen and writes it as PNG (temporary file, then rename).
bool writeScreenshot(const std::string& path, std::string& error);

} // namespace host::render
