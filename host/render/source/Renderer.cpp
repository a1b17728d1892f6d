/*
 * Turns view trees into cairo pixel surfaces. drawView and drawViewContent walk a view, its layer,
 * its sublayers and its subviews in stacking order, and makeLayout and CairoCanvas carry text and
 * app drawing onto the same cairo context. One process-wide State holds the font table, a cache of
 * image surfaces keyed by image address, the views already warned about, and a reusable context
 * for text measuring. install loads the bundle's font table and hands measure, CairoImageContext
 * and a view snapshotter to host/ui. renderScreen and renderView wrap the finished surface in a
 * Frame, which converts premultiplied pixels back to straight RGBA for bitmaps and PNG.
 */
#include "host/render/Renderer.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "host/base/Bundle.h"
#include "host/base/Files.h"
#include "host/base/RecordFile.h"
#include "host/device/Device.h"
#include "host/ui/AlertView.h"
#include "host/ui/Application.h"
#include "host/ui/Canvas.h"
#include "host/ui/Control.h"
#include "host/ui/Diagnostics.h"
#include "host/ui/Label.h"
#include "host/ui/TextField.h"
#include "host/ui/Window.h"

namespace host::render {

using namespace host::ui;

// Frames.

struct Frame::Impl {
    // Owned reference to the picture's surface; the destructor releases it, so moving the Impl
    // moves ownership.
    cairo_surface_t* surface = nullptr;
    ~Impl() {
        if (surface) cairo_surface_destroy(surface);
    }
};

Frame::Frame() = default;
Frame::~Frame() = default;
Frame::Frame(Frame&&) noexcept = default;
Frame& Frame::operator=(Frame&&) noexcept = default;
Frame::Frame(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// A default-constructed Frame has no Impl and reports a 0 x 0 picture.
int Frame::width() const { return m_impl ? cairo_image_surface_get_width(m_impl->surface) : 0; }
int Frame::height() const { return m_impl ? cairo_image_surface_get_height(m_impl->surface) : 0; }

namespace {

// One premultiplied ARGB pixel as straight RGBA bytes.
inline void unpremultiply(uint32_t argb, uint8_t* out) {
    // cairo stores ARGB32 as a native-endian 32-bit word, so the shifts pick channels right on any
    // byte order.
    uint32_t a = argb >> 24;
    // A fully transparent pixel has no recoverable colour; it becomes all zeros rather than
    // dividing by zero.
    if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    // Divides by alpha with rounding and clamps at 255 for channels larger than alpha. Example: a
    // = 128, v = 100 gives (25500 + 64) / 128 = 199.
    auto channel = [a](uint32_t v) { return static_cast<uint8_t>(std::min<uint32_t>(255, (v * 255 + a / 2) / a)); };
    out[0] = channel((argb >> 16) & 0xff);
    out[1] = channel((argb >> 8) & 0xff);
    out[2] = channel(argb & 0xff);
    out[3] = static_cast<uint8_t>(a);
}

} // namespace

Color Frame::colorAt(int x, int y) const {
    // Out-of-range coordinates and an empty frame both give transparent black rather than failing.
    if (!m_impl || x < 0 || y < 0 || x >= width() || y >= height()) return {0, 0, 0, 0};
    // Flushing completes any pending cairo drawing before the raw bytes are read directly.
    cairo_surface_flush(m_impl->surface);
    const uint8_t* data = cairo_image_surface_get_data(m_impl->surface);
    int stride = cairo_image_surface_get_stride(m_impl->surface);
    uint32_t pixel;
    // memcpy reads the word without relying on the row's alignment; stride, not width * 4, steps
    // between rows.
    std::memcpy(&pixel, data + y * stride + x * 4, 4);
    uint8_t rgba[4];
    unpremultiply(pixel, rgba);
    return {rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
}

Bitmap Frame::toBitmap() const {
    Bitmap bitmap;
    if (!m_impl) return bitmap;
    cairo_surface_flush(m_impl->surface);
    bitmap.width = width();
    bitmap.height = height();
    // The bitmap is tightly packed (width * 4 bytes a row), unlike the surface, whose rows may be
    // padded to its stride.
    bitmap.rgba.resize(static_cast<size_t>(bitmap.width) * bitmap.height * 4);
    const uint8_t* data = cairo_image_surface_get_data(m_impl->surface);
    int stride = cairo_image_surface_get_stride(m_impl->surface);
    for (int y = 0; y < bitmap.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        uint8_t* out = bitmap.rgba.data() + static_cast<size_t>(y) * bitmap.width * 4;
        for (int x = 0; x < bitmap.width; ++x) unpremultiply(row[x], out + x * 4);
    }
    return bitmap;
}

namespace {

// libpng write callback: appends each block of encoded bytes to the std::string passed as the io
// pointer.
void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Output goes to memory, so libpng's flush request has nothing to do.
void flushNothing(png_structp) {}

} // namespace

std::string Frame::encodePng() const {
    if (!m_impl) return {};
    cairo_surface_flush(m_impl->surface);
    int w = width();
    int h = height();
    std::string out;
    // With no custom error handlers, libpng reports errors by longjmp to the jump buffer set
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    // The row buffer is allocated before setjmp, so a longjmp back lands with it still in scope
    // and it is freed on the normal return.
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    // setjmp returns nonzero when libpng fails later in encoding; that path frees the libpng
    // structures and returns empty bytes, which callers read as failure.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, appendPngBytes, flushNothing);
    // Screenshots are written often and read rarely: fast compression, no row filters.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // Eight bits per channel RGBA, matching the straight bytes that unpremultiply writes into each
    // row.
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const uint8_t* data = cairo_image_surface_get_data(m_impl->surface);
    int stride = cairo_image_surface_get_stride(m_impl->surface);
    // Each row is converted into the one reusable buffer just before it is written, so the whole
    // picture is never held twice.
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) unpremultiply(src[x], row.data() + x * 4);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool Frame::writePng(const std::string& path, std::string& error) const {
    // An empty result can only mean an encoding failure, since a Frame with a surface has at least
    // one pixel.
    std::string bytes = encodePng();
    if (bytes.empty()) {
        error = "could not encode the picture as PNG";
        return false;
    }
    // Writing goes through a temporary file and a rename, so readers never see a half-written PNG.
    return host::base::writeFileAtomically(path, bytes, &error);
}

namespace {

// Process-wide renderer state: the font table and the pictures of images drawn lately.
struct State {
    // Font name to face; filled by loadBundleFontTable and replaced wholesale by setFontTable.
    std::map<std::string, FontFace> fonts;
    // Images held here cannot be freed, so their addresses stay unique while cached.
    struct CachedImage {
        // Holding the shared_ptr keeps the image alive, so its address cannot be reused by another
        // image while the entry exists.
        std::shared_ptr<const Image> image;
        // The cache's own reference to the surface; released when the entry is trimmed or
        // uninstallForTesting clears the cache.
        cairo_surface_t* surface = nullptr;
    };
    std::unordered_map<const Image*, CachedImage> images;
    // Views already warned about by skip, by address, so each one logs at most once until
    // uninstallForTesting clears the set.
    std::set<const View*> skippedViews;
    // Created on the first measure call and kept for the life of the process, uninstallForTesting
    // included.
    cairo_t* measureContext = nullptr;
    bool installed = false;
};

State& state() {
    // Allocated once and never deleted, so the state is never destroyed while the process exits.
    static auto* s = new State;
    return *s;
}

double screenScale() {
    auto screen = host::device::mainScreen();
    // A missing screen, or one reporting a scale of zero or less, is treated as scale 1.
    return screen && screen->scale > 0 ? screen->scale : 1.0;
}

bool finite(double v) { return std::isfinite(v); }
bool finite(const Rect& r) { return finite(r.origin.x) && finite(r.origin.y) && finite(r.size.width) && finite(r.size.height); }
bool finite(const AffineTransform& t) {
    return finite(t.a) && finite(t.b) && finite(t.c) && finite(t.d) && finite(t.tx) && finite(t.ty);
}

// The extra alpha multiplies the colour's own; the shadow passes its opacity through it.
void setColor(cairo_t* cr, const Color& c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

// Starts a new path, so no segment of an earlier path leaks into the next fill or stroke.
void addPath(cairo_t* cr, const BezierPath& path) {
    cairo_new_path(cr);
    for (const auto& e : path.elements) {
        switch (e.op) {
        case BezierPath::Op::MOVE: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
        case BezierPath::Op::LINE: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
        case BezierPath::Op::CURVE:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            break;
        case BezierPath::Op::CLOSE: cairo_close_path(cr); break;
        }
    }
}

void addRect(cairo_t* cr, const Rect& r, double radius) {
    // A positive radius rounds the corners through the BezierPath helper; zero or less gives a
    // plain rectangle.
    if (radius > 0) {
        addPath(cr, BezierPath::roundedRect(r, radius));
    } else {
        cairo_new_path(cr);
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    }
}

// A premultiplied surface of the image's pixels (a new reference).
cairo_surface_t* makeSurface(const Image& image) {
    const Bitmap& b = image.bitmap();
    // The surface is at least 1 x 1, so callers always get a valid surface, even for an empty
    // image.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, b.width), std::max(1, b.height));
    // An empty image or one with too few bytes yields the fresh surface, which cairo starts as all
    // zeros (transparent).
    if (b.width <= 0 || b.height <= 0 || b.rgba.size() < static_cast<size_t>(b.width) * b.height * 4) return surface;
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < b.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        const uint8_t* src = b.rgba.data() + static_cast<size_t>(y) * b.width * 4;
        for (int x = 0; x < b.width; ++x) {
            uint32_t a = src[x * 4 + 3];
            // Premultiplies with rounding. Example: RGBA (200, 100, 0, 128) gives (25600 + 127) /
            // 255 = 100 and (12800 + 127) / 255 = 50, stored as ARGB 128, 100, 50, 0.
            auto pm = [a](uint32_t v) { return (v * a + 127) / 255; };
            row[x] = (a << 24) | (pm(src[x * 4]) << 16) | (pm(src[x * 4 + 1]) << 8) | pm(src[x * 4 + 2]);
        }
    }
    // mark_dirty tells cairo the pixels were written directly, so it drops anything it cached
    // about the old contents.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The surface of a shared image, cached while the image is cached.
cairo_surface_t* surfaceFor(const std::shared_ptr<const Image>& image) {
    auto& cache = state().images;
    auto it = cache.find(image.get());
    // A hit returns an extra reference; the caller releases it with cairo_surface_destroy as with
    // a fresh surface.
    if (it != cache.end()) return cairo_surface_reference(it->second.surface);
    cairo_surface_t* surface = makeSurface(*image);
    // The cache keeps its own reference and the image's shared_ptr; the caller gets the creation
    // reference.
    cache[image.get()] = {image, cairo_surface_reference(surface)};
    return surface;
}

// The surface of an image known only by reference: cached only when a shared owner put it there.
cairo_surface_t* surfaceFor(const Image& image) {
    auto& cache = state().images;
    auto it = cache.find(&image);
    if (it != cache.end()) return cairo_surface_reference(it->second.surface);
    // An image not in the cache is converted anew on each call and not stored, since its lifetime
    // is not known here.
    return makeSurface(image);
}

// Drops the cached pictures of images nobody else holds.
void trimImageCache() {
    auto& cache = state().images;
    for (auto it = cache.begin(); it != cache.end();) {
        // A use count of 1 means only the cache still holds the image, so both it and its surface
        // can go.
        if (it->second.image.use_count() == 1) {
            cairo_surface_destroy(it->second.surface);
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
}

void paintSurface(cairo_t* cr, cairo_surface_t* surface, const Rect& src, const Rect& dst, double alpha,
                  cairo_operator_t op) {
    // A piece of zero or negative size, on either side, draws nothing; the nine-slice pieces rely
    // on this for zero insets.
    if (dst.width() <= 0 || dst.height() <= 0 || src.width() <= 0 || src.height() <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dst.minX(), dst.minY(), dst.width(), dst.height());
    cairo_clip(cr);
    cairo_translate(cr, dst.minX(), dst.minY());
    // Scales so the source rectangle exactly covers the destination. Example: a 10 px wide piece
    // into 90 points scales x by 9.
    cairo_scale(cr, dst.width() / src.width(), dst.height() / src.height());
    cairo_set_source_surface(cr, surface, -src.minX(), -src.minY());
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // PAD repeats the edge pixels outside the surface, so filtering at the picture's border does
    // not fade into transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, op);
    if (alpha < 1) {
        cairo_paint_with_alpha(cr, alpha);
    } else {
        cairo_paint(cr);
    }
    cairo_restore(cr);
}

// Draws `image` into `rect` (points), stretching only between its cap insets.
void drawImageSurface(cairo_t* cr, cairo_surface_t* surface, const Image& image, const Rect& rect, double alpha = 1,
                      cairo_operator_t op = CAIRO_OPERATOR_OVER) {
    if (!finite(rect)) return;
    double s = image.scale();
    double pw = image.bitmap().width;
    double ph = image.bitmap().height;
    const EdgeInsets& cap = image.capInsets();
    // With no cap insets the whole bitmap is stretched onto the rectangle in one paint.
    if (cap == EdgeInsets{}) {
        paintSurface(cr, surface, Rect(0, 0, pw, ph), rect, alpha, op);
        return;
    }
    // Nine pieces: corners at their own size, edges and centre stretched.
    double xs[4] = {0, cap.left * s, pw - cap.right * s, pw};
    double ys[4] = {0, cap.top * s, ph - cap.bottom * s, ph};
    double xd[4] = {rect.minX(), rect.minX() + cap.left, rect.maxX() - cap.right, rect.maxX()};
    double yd[4] = {rect.minY(), rect.minY() + cap.top, rect.maxY() - cap.bottom, rect.maxY()};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            paintSurface(cr, surface, Rect(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]),
                         Rect(xd[i], yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]), alpha, op);
        }
    }
}

// Text: server texts are plain text (never markup); invalid UTF-8 becomes U+FFFD.
std::string validUtf8(const std::string& text) {
    // Valid text is returned unchanged; only invalid input pays for the g_utf8_make_valid copy.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

PangoFontDescription* describe(const Font& font) {
    // Unknown names fall back through faceForFont, so a description always names some family.
    FontFace face = faceForFont(font.fontName);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, face.family.c_str());
    pango_font_description_set_weight(d, face.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, face.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // A size that is not finite or not positive becomes 1 point, so pango never gets a zero,
    // negative or NaN size.
    double size = finite(font.pointSize) && font.pointSize > 0 ? font.pointSize : 1;
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    return d;
}

// Maps 0..1 to pango's 0..65535 colour range, clamping out-of-range values first.
uint16_t channel16(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535); }

// A layout of the runs, wrapped at `width` (0: no wrapping), at most `lines` lines, cut as `lineBreak` says.
PangoLayout* makeLayout(cairo_t* cr, const AttributedString& runs, double width, TextAlignment alignment,
                        int lines, LineBreakMode lineBreak) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Text is measured at one scale and drawn at another: metrics hinted to the device's pixels, or
    // glyph positions rounded to them, would make the drawn text wider than the measured one, and a
    // label sized to fit would cut its text short.
    PangoContext* context = pango_layout_get_context(layout);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    // The layout must be told its context changed, or it keeps the metrics and rounding from
    // before the new options.
    pango_layout_context_changed(layout);
    std::string text;
    PangoAttrList* attrs = pango_attr_list_new();
    for (const TextRun& run : runs) {
        std::string piece = validUtf8(run.text);
        // Attribute ranges are byte offsets into the concatenated text, taken after invalid UTF-8
        // is replaced, so they match what pango sees.
        auto start = static_cast<guint>(text.size());
        text += piece;
        auto end = static_cast<guint>(text.size());
        PangoFontDescription* d = describe(run.font);
        // pango copies the description into the attribute, so it is freed straight away.
        PangoAttribute* font = pango_attr_font_desc_new(d);
        pango_font_description_free(d);
        PangoAttribute* color = pango_attr_foreground_new(channel16(run.color.red), channel16(run.color.green),
                                                          channel16(run.color.blue));
        // The alpha attribute is kept at least 1 out of 65535.
        PangoAttribute* alpha = pango_attr_foreground_alpha_new(std::max<uint16_t>(1, channel16(run.color.alpha)));
        // Each run's font, colour and alpha cover exactly that run's bytes; the list takes
        // ownership of the attributes.
        for (PangoAttribute* a : {font, color, alpha}) {
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        }
    }
    // A word broken by its characters gets no hyphen, as on the device.
    if (lineBreak == LineBreakMode::WORD_WRAP) pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    // The first run's font becomes the layout's default, which pango uses wherever no run
    // attribute applies.
    if (!runs.empty()) {
        PangoFontDescription* d = describe(runs.front().font);
        pango_layout_set_font_description(layout, d);
        pango_font_description_free(d);
    }
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    // Only a finite positive width wraps; words longer than the width break between characters.
    if (width > 0 && finite(width)) {
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    if (lines > 0 && lineBreak == LineBreakMode::TRUNCATING_TAIL) {
        // A negative height limits the layout to that many lines, and ellipsizing marks the cut
        // with "..." at the end of the last line.
        pango_layout_set_height(layout, -lines);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    } else if (lines > 0 && pango_layout_get_line_count(layout) > lines) {
        // Only the whole lines that fit stay: the text ends where the first line past them starts,
        // without the blanks it broke at, so a centred last line stands in the middle.
        size_t end = static_cast<size_t>(pango_layout_get_line_readonly(layout, lines)->start_index);
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (end > 0 && blank(text[end - 1])) --end;
        text.resize(end);
        // Resetting the text relays out the layout with only the kept lines; the attribute ranges
        // stay in byte offsets and end past the text.
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    }
    switch (alignment) {
    case TextAlignment::CENTER: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::RIGHT: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    // Justified text sets justify only and keeps the layout's default alignment for the last line.
    case TextAlignment::JUSTIFIED: pango_layout_set_justify(layout, TRUE); break;
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    return layout;
}

void drawTextInRect(cairo_t* cr, const AttributedString& runs, const Rect& rect, TextAlignment alignment,
                    int lines, LineBreakMode lineBreak = LineBreakMode::TRUNCATING_TAIL) {
    // Nothing is drawn for no runs, a non-finite rect or a rect with no width.
    if (runs.empty() || !finite(rect) || rect.width() <= 0) return;
    PangoLayout* layout = makeLayout(cr, runs, rect.width(), alignment, lines, lineBreak);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double height = static_cast<double>(logical.height) / PANGO_SCALE;
    // Text stands in the middle of its rectangle, as in a label.
    double y = rect.minY() + (rect.height() - height) / 2;
    cairo_save(cr);
    cairo_move_to(cr, rect.minX(), y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

Size measure(const AttributedString& runs, double maxWidth, int lines, LineBreakMode lineBreak) {
    State& s = state();
    if (!s.measureContext) {
        // The context only supplies font options and a cairo target for layouts; the surface's
        // reference moves to the context, hence the destroy.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        s.measureContext = cairo_create(surface);
        cairo_surface_destroy(surface);
    }
    // No runs measure as a zero size, without building a layout.
    if (runs.empty()) return {};
    // Measuring uses the same makeLayout as drawing, so a size from here fits the text drawn later
    // with the same width, lines and break mode.
    PangoLayout* layout = makeLayout(s.measureContext, runs, maxWidth, TextAlignment::LEFT, lines, lineBreak);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    // Returns the logical extents converted from pango units to points.
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

// The canvas of `drawRect` and image contexts.
class CairoCanvas : public Canvas {
public:
    // Does not own the cairo context; whoever created it destroys it.
    explicit CairoCanvas(cairo_t* cr) : m_cr(cr) {}
    void save() override { cairo_save(m_cr); }
    void restore() override { cairo_restore(m_cr); }
    // Non-finite input is dropped silently rather than passed into cairo's transform or geometry
    // calls.
    void translate(double dx, double dy) override {
        if (finite(dx) && finite(dy)) cairo_translate(m_cr, dx, dy);
    }
    void clipToRect(const Rect& rect) override {
        if (!finite(rect)) return;
        addRect(m_cr, rect, 0);
        cairo_clip(m_cr);
    }
    void fillRect(const Rect& rect, const Color& color) override {
        if (!finite(rect)) return;
        addRect(m_cr, rect, 0);
        setColor(m_cr, color);
        cairo_fill(m_cr);
    }
    void fillPath(const BezierPath& path, const Color& color) override {
        if (!finitePath(path)) return;
        addPath(m_cr, path);
        setColor(m_cr, color);
        cairo_fill(m_cr);
    }
    void strokePath(const BezierPath& path, const Color& color, double lineWidth) override {
        if (!finitePath(path) || !finite(lineWidth)) return;
        addPath(m_cr, path);
        setColor(m_cr, color);
        cairo_set_line_width(m_cr, lineWidth);
        cairo_stroke(m_cr);
    }
    void drawImage(const Image& image, const Rect& rect, BlendMode mode, double alpha) override {
        cairo_operator_t op = CAIRO_OPERATOR_OVER;
        // Only MULTIPLY and DESTINATION_IN get their own operators; every other blend mode draws
        // with OVER.
        if (mode == BlendMode::MULTIPLY) op = CAIRO_OPERATOR_MULTIPLY;
        if (mode == BlendMode::DESTINATION_IN) op = CAIRO_OPERATOR_DEST_IN;
        cairo_surface_t* surface = surfaceFor(image);
        drawImageSurface(m_cr, surface, image, rect, alpha, op);
        // Releases the reference surfaceFor returned; a cached surface stays alive in the cache.
        cairo_surface_destroy(surface);
    }
    void drawText(const AttributedString& text, const Rect& rect, TextAlignment alignment, int lines,
                  LineBreakMode lineBreak) override {
        drawTextInRect(m_cr, text, rect, alignment, lines, lineBreak);
    }

private:
    // Every point of every element is checked, including the unused slots of move, line and close
    // elements.
    static bool finitePath(const BezierPath& path) {
        for (const auto& e : path.elements) {
            for (const Point& p : e.points) {
                if (!finite(p.x) || !finite(p.y)) return false;
            }
        }
        return true;
    }
    cairo_t* m_cr;
};

// Where an image of `size` goes in `bounds` for a content mode.
Rect placeImage(Size size, const Rect& bounds, ContentMode mode) {
    double w = bounds.width();
    double h = bounds.height();
    // An image with no area is placed in an empty rect, so nothing is drawn.
    if (size.width <= 0 || size.height <= 0) return Rect(0, 0, 0, 0);
    switch (mode) {
    case ContentMode::SCALE_ASPECT_FIT:
    case ContentMode::SCALE_ASPECT_FILL: {
        // Example: a 100 x 50 image in 200 x 200: fit scales by 2 to 200 x 100 at (0, 50); fill
        // scales by 4 to 400 x 200 at (-100, 0).
        double s = mode == ContentMode::SCALE_ASPECT_FIT ? std::min(w / size.width, h / size.height)
                                                         : std::max(w / size.width, h / size.height);
        double iw = size.width * s;
        double ih = size.height * s;
        return Rect((w - iw) / 2, (h - ih) / 2, iw, ih);
    }
    case ContentMode::CENTER: return Rect((w - size.width) / 2, (h - size.height) / 2, size.width, size.height);
    case ContentMode::TOP: return Rect((w - size.width) / 2, 0, size.width, size.height);
    case ContentMode::BOTTOM: return Rect((w - size.width) / 2, h - size.height, size.width, size.height);
    case ContentMode::LEFT: return Rect(0, (h - size.height) / 2, size.width, size.height);
    case ContentMode::RIGHT: return Rect(w - size.width, (h - size.height) / 2, size.width, size.height);
    // Modes not listed here stretch the image over the whole bounds.
    default: return Rect(0, 0, w, h);
    }
}

void drawSharedImage(cairo_t* cr, const std::shared_ptr<const Image>& image, const Rect& rect) {
    if (!image) return;
    cairo_surface_t* surface = surfaceFor(image);
    drawImageSurface(cr, surface, *image, rect);
    cairo_surface_destroy(surface);
}

// A layer's own look within `size`: background, gradient, shape, contents.
void drawLayerFill(cairo_t* cr, const Layer& layer, Size size, std::optional<Color> background, double cornerRadius) {
    // Coordinates are local: the caller has already moved the origin to the layer's top-left
    // corner.
    Rect local(0, 0, size.width, size.height);
    // A fully transparent background is skipped rather than filled.
    if (background && background->alpha > 0) {
        addRect(cr, local, cornerRadius);
        setColor(cr, *background);
        cairo_fill(cr);
    }
    if (auto* gradient = dynamic_cast<const GradientLayer*>(&layer); gradient && !gradient->colors.empty()) {
        // Gradient start and end points are in unit coordinates and are scaled by the size here.
        cairo_pattern_t* p = cairo_pattern_create_linear(gradient->startPoint.x * size.width, gradient->startPoint.y * size.height,
                                                         gradient->endPoint.x * size.width, gradient->endPoint.y * size.height);
        size_t n = gradient->colors.size();
        for (size_t i = 0; i < n; ++i) {
            // Without a location, stops are spaced evenly. Example: three colours and no locations
            // sit at 0, 0.5 and 1.
            double at = i < gradient->locations.size() ? gradient->locations[i]
                                                       : (n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1));
            const Color& c = gradient->colors[i];
            cairo_pattern_add_color_stop_rgba(p, finite(at) ? at : 0, c.red, c.green, c.blue, c.alpha);
        }
        addRect(cr, local, cornerRadius);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
    // The shape's fill goes down before its stroke, so the stroke stays on top.
    if (auto* shape = dynamic_cast<const ShapeLayer*>(&layer); shape && shape->path) {
        if (shape->fillColor) {
            addPath(cr, *shape->path);
            setColor(cr, *shape->fillColor);
            cairo_fill(cr);
        }
        if (shape->strokeColor && shape->lineWidth > 0) {
            addPath(cr, *shape->path);
            setColor(cr, *shape->strokeColor);
            cairo_set_line_width(cr, shape->lineWidth);
            cairo_stroke(cr);
        }
    }
    // Layer contents are stretched over the whole layer and drawn before drawContent, which paints
    // on top.
    if (layer.contents()) drawSharedImage(cr, layer.contents(), local);
    CairoCanvas canvas(cr);
    // save and restore keep any clip or transform drawContent leaves behind from reaching what is
    // drawn next.
    cairo_save(cr);
    layer.drawContent(canvas, size);
    cairo_restore(cr);
}

void drawBorder(cairo_t* cr, const Layer& layer, Size size) {
    double w = layer.borderWidth();
    if (w <= 0 || !finite(w)) return;
    // A stroke is centred on its path, so an inset of half the width keeps the whole border
    // inside. Example: width 2 on 100 x 40 strokes (1, 1, 98, 38) with a corner radius of 10
    // reduced to 9.
    addRect(cr, Rect(w / 2, w / 2, size.width - w, size.height - w), std::max(0.0, layer.cornerRadius() - w / 2));
    setColor(cr, layer.borderColor());
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
}

// A free-standing sublayer at its frame, with its own sublayers.
void drawSublayer(cairo_t* cr, const Layer& layer) {
    Rect f = layer.frame();
    // Nearly invisible layers (opacity under 0.01) and non-finite frames are not drawn.
    if (!finite(f) || layer.opacity() < 0.01) return;
    cairo_save(cr);
    cairo_translate(cr, f.minX(), f.minY());
    bool group = layer.opacity() < 1;
    // A group draws the layer and its sublayers first, so overlaps do not show through each other
    // when the opacity is applied once.
    if (group) cairo_push_group(cr);
    if (layer.masksToBounds()) {
        addRect(cr, Rect(0, 0, f.width(), f.height()), layer.cornerRadius());
        cairo_clip(cr);
    }
    drawLayerFill(cr, layer, f.size, layer.backgroundColor(), layer.cornerRadius());
    for (auto& sub : layer.sublayers()) drawSublayer(cr, *sub);
    // The border goes after the sublayers, so it stays on top of them.
    drawBorder(cr, layer, f.size);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, layer.opacity());
    }
    cairo_restore(cr);
}

// What each kind of view shows besides its layer and `drawRect`.
void drawViewKind(cairo_t* cr, View& view, Size size) {
    Rect bounds(0, 0, size.width, size.height);
    if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
        auto image = imageView->displayedImage();
        // An image view with no displayed image draws nothing of its own.
        if (!image) return;
        cairo_save(cr);
        if (view.contentMode() == ContentMode::SCALE_ASPECT_FILL && !view.clipsToBounds()) {
            // The picture may spill over the view's edges, as on the device.
        }
        // Images with cap insets are stretched over the bounds as nine pieces; others are placed
        // by the content mode.
        drawSharedImage(cr, image, image->capInsets() == EdgeInsets{} ? placeImage(image->size(), bounds, view.contentMode())
                                                                      : bounds);
        cairo_restore(cr);
        return;
    }
    if (auto* button = dynamic_cast<Button*>(&view)) {
        drawSharedImage(cr, button->currentBackgroundImage(), bounds);
        // A button whose label and image view were never asked for draws its title and image here.
        bool hasLabel = false;
        bool hasImageView = false;
        // Any Label or ImageView subview counts, which means the button's subviews already show
        // the title or image.
        for (auto& child : view.subviews()) {
            hasLabel = hasLabel || dynamic_cast<Label*>(child.get());
            hasImageView = hasImageView || dynamic_cast<ImageView*>(child.get());
        }
        if (!hasImageView) {
            if (auto image = button->currentImage()) drawSharedImage(cr, image, placeImage(image->size(), bounds, ContentMode::CENTER));
        }
        auto title = button->currentTitle();
        if (!hasLabel && title && !title->empty()) {
            // A system-type button, or any button inside an alert, gets the tinted 17-point look;
            // other buttons white 15-point text.
            bool systemLook = button->buttonType() == ButtonType::SYSTEM || dynamic_cast<AlertView*>(view.superview().get());
            Color fallback = systemLook ? Color{0, 0.478, 1, 1} : Color{1, 1, 1, 1};
            // A title colour set for the current state wins over the fallback.
            Color color = button->titleColorForState(button->state()).value_or(fallback);
            Font font = systemLook ? Font::systemFontOfSize(17) : Font::systemFontOfSize(15);
            drawTextInRect(cr, {TextRun{*title, font, color, std::nullopt}}, bounds, TextAlignment::CENTER, 1);
        }
        return;
    }
    if (auto* toggle = dynamic_cast<Switch*>(&view)) {
        // The track is at most 51 x 31 points, centred vertically and aligned to the left.
        double h = std::min(size.height, 31.0);
        double w = std::min(size.width, 51.0);
        Rect track(0, (size.height - h) / 2, w, h);
        const bool on = toggle->isOn();
        addRect(cr, track, h / 2);
        Color trackColor = on ? toggle->onTintColor().value_or(Color{0.3, 0.85, 0.39, 1})
                              : toggle->inactiveColor.value_or(Color{0.9, 0.9, 0.92, 1});
        // While highlighted, an active colour, if set, replaces both the on and off track colours.
        if (toggle->isHighlighted() && toggle->activeColor) trackColor = *toggle->activeColor;
        setColor(cr, trackColor);
        cairo_fill(cr);
        if (auto border = on ? toggle->activeBorderColor : toggle->inactiveBorderColor) {
            addRect(cr, track.insetBy(0.5, 0.5), h / 2 - 0.5);
            setColor(cr, *border);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        // The knob is 4 points smaller than the track with a 2-point margin. Example: a 51 x 31
        // switch has a 27-point knob at x = 22 when on and x = 2 when off.
        double knob = h - 4;
        double x = on ? track.maxX() - knob - 2 : track.minX() + 2;
        cairo_new_path(cr);
        cairo_arc(cr, x + knob / 2, track.midY(), knob / 2, 0, 2 * M_PI);
        setColor(cr, (on ? toggle->onThumbTintColor : toggle->thumbTintColor).value_or(Color{1, 1, 1, 1}));
        cairo_fill(cr);
        if (auto thumb = on ? toggle->onThumbImage : toggle->offThumbImage) {
            drawSharedImage(cr, thumb, Rect(x, track.midY() - knob / 2, knob, knob));
        }
        return;
    }
    if (auto* spinner = dynamic_cast<ActivityIndicatorView*>(&view)) {
        // A stopped spinner draws nothing; a running one draws a fixed three-quarter arc.
        if (!spinner->isAnimating()) return;
        Color c = spinner->color().value_or(spinner->style() == ActivityIndicatorStyle::GRAY ? Color{0.5, 0.5, 0.5, 1}
                                                                                               : Color{1, 1, 1, 1});
        double r = std::min(size.width, size.height) / 2 - 2;
        if (r <= 0) return;
        cairo_new_path(cr);
        cairo_arc(cr, size.width / 2, size.height / 2, r, 0, 1.5 * M_PI);
        setColor(cr, c);
        cairo_set_line_width(cr, std::max(1.0, r / 4));
        cairo_stroke(cr);
        return;
    }
    if (auto* field = dynamic_cast<TextField*>(&view)) {
        drawSharedImage(cr, field->background(), bounds);
        std::string text = field->displayedText();
        // Text is drawn grey whenever the field's own text is empty.
        Color color = field->text().empty() ? Color{0.7, 0.7, 0.7, 1} : field->textColor();
        drawTextInRect(cr, {TextRun{text, field->effectiveFont(), color, std::nullopt}}, field->textRect(),
                       TextAlignment::LEFT, 1);
        return;
    }
    if (auto* alert = dynamic_cast<AlertView*>(&view)) {
        // The screen dims behind the box; the buttons are the alert's subviews, each under a line.
        cairo_save(cr);
        // Resetting the clip lets the dim cover the whole target surface, or the group being drawn
        // into, not only the alert's bounds.
        cairo_reset_clip(cr);
        setColor(cr, {0, 0, 0, 0.4});
        cairo_paint(cr);
        cairo_restore(cr);
        addRect(cr, bounds, 12);
        setColor(cr, {0.97, 0.97, 0.97, 1});
        cairo_fill(cr);
        double buttonsTop = size.height;
        // buttonsTop becomes the highest top edge among the button subviews; the message area ends
        // above it.
        for (auto& child : view.subviews()) {
            if (!dynamic_cast<Button*>(child.get())) continue;
            Rect f = child->frame();
            buttonsTop = std::min(buttonsTop, f.minY());
            cairo_new_path(cr);
            // A 0.5-point line is placed 0.25 points down, so it lies entirely inside the button's
            // top edge.
            cairo_move_to(cr, f.minX(), f.minY() + 0.25);
            cairo_line_to(cr, f.maxX(), f.minY() + 0.25);
            setColor(cr, {0.8, 0.8, 0.8, 1});
            cairo_set_line_width(cr, 0.5);
            cairo_stroke(cr);
        }
        double width = size.width - 20;
        drawTextInRect(cr, {TextRun{alert->title(), Font::boldSystemFontOfSize(17), {0, 0, 0, 1}, std::nullopt}},
                       Rect(10, 8, width, 26), TextAlignment::CENTER, 1);
        // The message gets up to three lines between the title and the buttons, or no height when
        // the buttons start within 40 points of the top.
        drawTextInRect(cr, {TextRun{alert->message(), Font::systemFontOfSize(13), {0, 0, 0, 1}, std::nullopt}},
                       Rect(10, 34, width, std::max(0.0, buttonsTop - 40)), TextAlignment::CENTER, 3);
    }
}

// The mask layer's alpha as a cairo group.
void drawMask(cairo_t* cr, const Layer& mask, Size size) {
    Rect f = mask.frame();
    // A mask with an empty frame covers the whole view.
    if (f.isEmpty()) f = Rect(0, 0, size.width, size.height);
    cairo_save(cr);
    cairo_translate(cr, f.minX(), f.minY());
    // Only the alpha of what is drawn here counts, since the group is used as a cairo mask.
    drawLayerFill(cr, mask, f.size, mask.backgroundColor(), mask.cornerRadius());
    for (auto& sub : mask.sublayers()) drawSublayer(cr, *sub);
    cairo_restore(cr);
}

void drawView(cairo_t* cr, View& view);

// The view's content at the current origin (its top-left corner), its subviews included.
void drawViewContent(cairo_t* cr, View& view, Size size, Point boundsOrigin, double alpha) {
    // Coordinates are local, with the view's top-left corner at the origin.
    const Layer& layer = *view.layer();
    double radius = layer.cornerRadius();
    bool group = alpha < 1;
    // The alpha group wraps everything below, shadow and border included, so the view fades as one
    // picture.
    if (group) cairo_push_group(cr);

    // The shadow follows the shadow path, else the filled shape of the layer.
    auto background = view.presentationBackgroundColor();
    // The presentation background, when there is one, overrides the layer's own.
    if (!background) background = layer.backgroundColor();
    // The shadow is a hard-edged fill of the offset shape, drawn under the content and outside any
    // clip or mask.
    if (layer.shadowOpacity() > 0 && (layer.shadowPath() || (background && background->alpha > 0))) {
        cairo_save(cr);
        cairo_translate(cr, layer.shadowOffset().width, layer.shadowOffset().height);
        if (layer.shadowPath()) {
            addPath(cr, *layer.shadowPath());
        } else {
            addRect(cr, Rect(0, 0, size.width, size.height), radius);
        }
        setColor(cr, layer.shadowColor(), layer.shadowOpacity());
        cairo_fill(cr);
        cairo_restore(cr);
    }

    bool masked = layer.mask() != nullptr;
    // Masked content is collected in its own group, so the mask can be applied to it as a whole
    // below.
    if (masked) cairo_push_group(cr);
    cairo_save(cr);
    // The clip follows the corner radius, so rounded corners cut subviews too.
    if (view.clipsToBounds() || layer.masksToBounds()) {
        addRect(cr, Rect(0, 0, size.width, size.height), radius);
        cairo_clip(cr);
    }
    drawLayerFill(cr, layer, size, background, radius);
    drawViewKind(cr, view, size);
    {
        CairoCanvas canvas(cr);
        cairo_save(cr);
        // drawRect gets its own save and restore, so app drawing cannot change the clip or
        // transform the subviews see.
        view.drawRect(canvas, Rect(0, 0, size.width, size.height));
        cairo_restore(cr);
    }
    // Sublayers and subviews in their one stacking order.
    auto drawSublayersAbove = [&](const View* below) {
        for (auto& sub : layer.sublayers()) {
            if (sub->stackedAboveSubview().get() == below) drawSublayer(cr, *sub);
        }
    };
    drawSublayersAbove(nullptr);
    // The subview list is copied into a local, so iteration is not affected if drawing changes the
    // view's children.
    auto subviews = view.subviews();
    for (auto& child : subviews) {
        cairo_save(cr);
        // The bounds origin shifts subviews, so a scrolled view shows them moved by it.
        cairo_translate(cr, -boundsOrigin.x, -boundsOrigin.y);
        drawView(cr, *child);
        cairo_restore(cr);
        drawSublayersAbove(child.get());
    }
    cairo_restore(cr);

    if (masked) {
        // Both groups are popped as patterns; cairo_mask paints the content through the mask's
        // alpha.
        cairo_pattern_t* content = cairo_pop_group(cr);
        cairo_push_group(cr);
        drawMask(cr, *layer.mask(), size);
        cairo_pattern_t* mask = cairo_pop_group(cr);
        cairo_set_source(cr, content);
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
        cairo_pattern_destroy(content);
    }
    // The border is drawn after the mask and outside the clip, so neither cuts it.
    drawBorder(cr, layer, size);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
}

void skip(const View& view, const char* why) {
    // insert reports whether the address is new, so each view is logged only once.
    if (state().skippedViews.insert(&view).second) {
        logMessage(LogLevel::WARNING, std::string("render: skipped a ") + view.className() + " with " + why);
    }
}

void drawView(cairo_t* cr, View& view) {
    if (view.isHidden()) return;
    double alpha = view.presentationAlpha() * view.layer()->opacity();
    // Written as !(alpha >= 0.01) so a NaN alpha is skipped along with nearly invisible views.
    if (!(alpha >= 0.01)) return;
    Rect b = view.presentationBounds();
    Point c = view.presentationCenter();
    AffineTransform t = view.presentationTransform();
    if (!finite(b) || !finite(c.x) || !finite(c.y) || !finite(t)) {
        skip(view, "a frame, size or transform that is not a number");
        return;
    }
    double det = t.a * t.d - t.b * t.c;
    // A transform with a zero determinant squashes the view to a line or point, so it is not
    // drawn.
    if (det == 0) return; // flattened to nothing
    cairo_save(cr);
    // The transform applies about the view's centre: move to the centre, transform, then back by
    // half the size. Example: 100 x 40 bounds centred at (50, 20) with no transform put the
    // top-left at (0, 0).
    cairo_translate(cr, c.x, c.y);
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_transform(cr, &m);
    cairo_translate(cr, -b.width() / 2, -b.height() / 2);
    // Alpha above 1 is clamped, so a product over 1 does not open a group.
    drawViewContent(cr, view, b.size, b.origin, std::min(1.0, alpha));
    cairo_restore(cr);
}

cairo_surface_t* newSurface(double widthPoints, double heightPoints, double scale) {
    // Sizes are rounded up in pixels. Example: 375 points at scale 3 give 1125 pixels; negative
    // sizes count as zero.
    int w = static_cast<int>(std::ceil(std::max(0.0, widthPoints) * scale));
    int h = static_cast<int>(std::ceil(std::max(0.0, heightPoints) * scale));
    // Each side is clamped to between 1 and 16384 pixels, so a degenerate or huge size still makes
    // a surface.
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, std::min(w, 16384)), std::max(1, std::min(h, 16384)));
}

class CairoImageContext : public ImageContext {
public:
    // The members are declared in this order, so the surface exists before the context is created
    // on it and the context before the canvas.
    CairoImageContext(Size size, bool opaque, double scale)
        : m_scale(scale), m_surface(newSurface(size.width, size.height, scale)), m_cr(cairo_create(m_surface)),
          m_canvas(m_cr) {
        // The context is scaled once, so app drawing through the canvas works in points.
        cairo_scale(m_cr, scale, scale);
        if (opaque) {
            // An opaque context starts white; otherwise it starts transparent.
            cairo_set_source_rgb(m_cr, 1, 1, 1);
            cairo_paint(m_cr);
        }
    }
    ~CairoImageContext() override {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    Canvas& canvas() override { return m_canvas; }
    std::shared_ptr<const Image> image() override {
        // A temporary Frame borrows an extra reference, so its destruction leaves the context's
        // surface alive for more drawing.
        auto impl = std::make_unique<Frame::Impl>();
        impl->surface = cairo_surface_reference(m_surface);
        Frame frame(std::move(impl));
        // The image gets straight RGBA at the context's scale, copied out of the surface as it
        // stands now.
        return Image::imageWithBitmap(frame.toBitmap(), m_scale);
    }

private:
    double m_scale;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    CairoCanvas m_canvas;
};

// Adds the table's font files (inside the bundle only) and reads the name mapping.
void loadBundleFontTable() {
    auto bundle = host::base::Bundle::mainBundle();
    if (!bundle) return;
    // The table is optional: no bundle, no resource or an unreadable file leaves the font table as
    // it was.
    auto path = bundle->pathForResource(FONT_TABLE_RESOURCE, "json");
    if (!path) return;
    std::string text;
    if (!host::base::readWholeFile(*path, text)) return;
    auto file = host::base::parseRecordFile(text, "fonts");
    if (!file) {
        logMessage(LogLevel::WARNING, "render: the font table is not a record file of fonts");
        return;
    }
    std::map<std::string, FontFace> table;
    bool added = false;
    for (auto& entry : file->records) {
        auto field = [&entry](const char* key) {
            auto it = entry.find(key);
            return it == entry.end() ? std::string() : it->second;
        };
        std::string name = field("name");
        std::string family = field("family");
        // Entries lacking a name or a family are ignored; a later entry with the same name
        // replaces an earlier one.
        if (name.empty() || family.empty()) continue;
        table[name] = FontFace{family, field("bold") == "true", field("italic") == "true"};
        std::string fontFile = field("file");
        if (fontFile.empty()) continue;
        // Paths that are absolute or contain ".." are refused, so a font file is only looked up
        // inside the bundle.
        if (fontFile.front() == '/' || fontFile.find("..") != std::string::npos) {
            logMessage(LogLevel::WARNING, "render: refused a font file outside the bundle: " + fontFile);
            continue;
        }
        std::string full = bundle->bundlePath() + "/" + fontFile;
        // Files are added to fontconfig's current configuration; a file it rejects just does not
        // count as added.
        if (FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(full.c_str()))) added = true;
    }
    // Pango's font map is told to reload only when at least one file was added.
    if (added) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(pango_cairo_font_map_get_default()));
    // Names from the file are merged into the table: same names are replaced, others already there
    // stay.
    for (auto& [name, face] : table) state().fonts[name] = face;
}

} // namespace

FontFace faceForFont(const std::string& fontName) {
    auto& fonts = state().fonts;
    auto it = fonts.find(fontName);
    if (it != fonts.end()) return it->second;
    // An unknown name gets the fallback family, bold only for the bold system font name and never
    // italic.
    return {FALLBACK_FONT_FAMILY, fontName == Font::BOLD_SYSTEM_FONT_NAME, false};
}

void setFontTable(std::map<std::string, FontFace> table) { state().fonts = std::move(table); }

void install() {
    State& s = state();
    // The installed flag makes a second call do nothing, font table loading included.
    if (s.installed) return;
    s.installed = true;
    loadBundleFontTable();
    setTextMeasurer(measure);
    setImageContextFactory([](Size size, bool opaque, double scale) -> std::unique_ptr<ImageContext> {
        // A scale of zero or less from host/ui means the screen's scale.
        return std::make_unique<CairoImageContext>(size, opaque, scale > 0 ? scale : screenScale());
    });
    setSnapshotter([](View& view) -> std::shared_ptr<const Image> {
        // Snapshots use renderView at the screen's scale and keep that scale on the image.
        double scale = screenScale();
        Frame frame = renderView(view, scale);
        return Image::imageWithBitmap(frame.toBitmap(), scale);
    });
}

void uninstallForTesting() {
    State& s = state();
    setTextMeasurer(nullptr);
    setImageContextFactory(nullptr);
    setSnapshotter(nullptr);
    s.fonts.clear();
    // Releases the cache's surface references before the entries, and with them the images they
    // hold, are dropped.
    for (auto& [key, cached] : s.images) cairo_surface_destroy(cached.surface);
    s.images.clear();
    s.skippedViews.clear();
    s.installed = false;
}

Frame renderScreen() {
    double scale = screenScale();
    Rect screen = Application::sharedApplication().screenBounds();
    auto impl = std::make_unique<Frame::Impl>();
    impl->surface = newSurface(screen.width(), screen.height(), scale);
    cairo_t* cr = cairo_create(impl->surface);
    cairo_scale(cr, scale, scale);
    // The screen starts opaque black, so areas no window covers come out black.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    auto windows = Application::sharedApplication().windows();
    // stable_sort keeps windows of equal level in the application's order; lower levels are drawn
    // first and end up underneath.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    for (auto& window : windows) {
        // Layout runs before drawing, so each window is drawn with current frames.
        window->layoutIfNeeded();
        drawView(cr, *window);
    }
    cairo_destroy(cr);
    // Trimming after the render frees surfaces for images that were released while the cache still
    // held them.
    trimImageCache();
    return Frame(std::move(impl));
}

Frame renderView(View& view, double scale) {
    if (scale <= 0) scale = screenScale();
    // The view is laid out first, so its bounds and subviews are current.
    view.layoutIfNeeded();
    Rect b = view.presentationBounds();
    auto impl = std::make_unique<Frame::Impl>();
    if (!finite(b)) {
        skip(view, "a frame, size or transform that is not a number");
        // A view with non-finite bounds yields a 1 x 1 transparent picture.
        impl->surface = newSurface(0, 0, 1);
        return Frame(std::move(impl));
    }
    impl->surface = newSurface(b.width(), b.height(), scale);
    cairo_t* cr = cairo_create(impl->surface);
    cairo_scale(cr, scale, scale);
    // drawViewContent ignores the view's centre and transform, so the picture is the view at its
    // own origin; only its presentation alpha applies. A hidden view gives a transparent picture
    // of its size.
    if (!view.isHidden()) drawViewContent(cr, view, b.size, b.origin, std::min(1.0, view.presentationAlpha()));
    cairo_destroy(cr);
    trimImageCache();
    return Frame(std::move(impl));
}

// Renders the screen fresh on each call and writes it through Frame::writePng, whose error text is
// passed back.
bool writeScreenshot(const std::string& path, std::string& error) { return renderScreen().writePng(path, error); }

} // namespace host::render
