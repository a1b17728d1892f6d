// Draws the app's pictures into a bundle folder, each at 1x ("<name>.png") and 2x
// ("<name>@2x.png"). Simple shapes of our own; the same input always gives the same bytes.
//
//     app_resource_generator <bundle folder>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Components run from 0 to 1, the range cairo's source functions take.
struct Rgb {
    double r, g, b;
};

// The brand colours are written as 8-bit channel values divided by 255.
constexpr Rgb BRAND_RED{0xb2 / 255.0, 0x1c / 255.0, 0x13 / 255.0};
constexpr Rgb BRAND_DARK{0x4a / 255.0, 0x11 / 255.0, 0x01 / 255.0};
constexpr Rgb WHITE{1, 1, 1};
constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb SKY{0.36, 0.67, 0.93};
constexpr Rgb GRASS{0.38, 0.74, 0.31};
constexpr Rgb SUN{0.98, 0.80, 0.20};
constexpr Rgb SKIN{0.98, 0.78, 0.62};
constexpr Rgb GREY{0.55, 0.55, 0.55};

// Alpha defaults to 1, fully opaque.
void setColor(cairo_t* cr, Rgb c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// A new path first, so segments left over from an earlier call are not filled with the circle;
// cairo_fill then uses up the path.
void fillCircle(cairo_t* cr, double x, double y, double radius, Rgb c) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
    setColor(cr, c);
    cairo_fill(cr);
}

// Builds the path only; the caller sets a source and fills. The corners run clockwise on screen (y
// grows downward) from the top right. Each cairo_arc joins the end of the previous arc with a
// straight line, which forms the straight edges, and close_path adds the last one. Neighbouring
// corners cross if r is more than half of w or h.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The linear pattern runs from the top colour at y = 0 to the bottom colour at y = h and is filled
// over the whole w x h rectangle.
void verticalGradient(cairo_t* cr, double w, double h, Rgb top, Rgb bottom) {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(pattern, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(pattern, 1, bottom.r, bottom.g, bottom.b);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    // cairo_set_source took its own reference, so releasing ours after the fill frees the pattern
    // once the context lets it go.
    cairo_pattern_destroy(pattern);
}

// Text centred on (x, y) in the toy font of cairo (the fallback family).
void centredText(cairo_t* cr, const std::string& text, double x, double y, double size, Rgb c) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Centres the ink, not the advance box. For example, extents of width 20 with x_bearing 1 at x
    // = 50 move to 50 - 10 - 1 = 39, so the ink covers 40 to 60. The vertical case works the same
    // way, with y_bearing being negative.
    cairo_move_to(cr, x - extents.width / 2 - extents.x_bearing, y - extents.height / 2 - extents.y_bearing);
    setColor(cr, c);
    cairo_show_text(cr, text.c_str());
}

// The mascot's head with its two eyes, each open or shut.
void logo(cairo_t* cr, double w, double h, bool leftOpen, bool rightOpen) {
    // For a 150x60 picture: centre (75, 30) and radius 27.
    double cx = w / 2, cy = h / 2, radius = h * 0.45;
    fillCircle(cr, cx, cy, radius, SUN);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    setColor(cr, BRAND_DARK);
    cairo_set_line_width(cr, h * 0.04);
    // The outline is stroked over the fill, at 4% of h (2.4 points when h is 60).
    cairo_stroke(cr);
    auto eye = [&](double ex, bool open) {
        if (open) {
            fillCircle(cr, ex, cy - radius * 0.2, radius * 0.22, WHITE);
            fillCircle(cr, ex, cy - radius * 0.2, radius * 0.1, BLACK);
        } else {
            cairo_new_path(cr);
            cairo_move_to(cr, ex - radius * 0.2, cy - radius * 0.2);
            cairo_line_to(cr, ex + radius * 0.2, cy - radius * 0.2);
            setColor(cr, BLACK);
            cairo_set_line_width(cr, h * 0.05);
            cairo_stroke(cr);
        }
    };
    // "Left" and "right" are the mascot's own: its left eye is on the viewer's right.
    eye(cx - radius * 0.4, rightOpen);
    eye(cx + radius * 0.4, leftOpen);
    cairo_new_path(cr);
    // The arc from 0.15π to 0.85π passes through π/2, which points down because y grows downward,
    // so it draws a smile below the centre.
    cairo_arc(cr, cx, cy + radius * 0.15, radius * 0.45, 0.15 * M_PI, 0.85 * M_PI);
    setColor(cr, BRAND_DARK);
    cairo_set_line_width(cr, h * 0.04);
    cairo_stroke(cr);
}

void titleBar(cairo_t* cr, double w, double h) {
    verticalGradient(cr, w, h, BRAND_RED, BRAND_DARK);
    // A dot every 36 points from x = 12 while x < w: a 375-point bar gets 11 dots, from 12 to 372,
    // at 82% of its height.
    for (double x = 12; x < w; x += 36) fillCircle(cr, x, h * 0.82, h * 0.06, SUN);
}

void hand(cairo_t* cr, double w, double h) {
    // The finger goes first, then the palm in the same colour; where they overlap they merge into
    // one shape.
    roundedRect(cr, w * 0.35, h * 0.1, w * 0.2, h * 0.5, w * 0.1);
    setColor(cr, SKIN);
    cairo_fill(cr);
    roundedRect(cr, w * 0.25, h * 0.45, w * 0.55, h * 0.45, w * 0.15);
    setColor(cr, SKIN);
    cairo_fill(cr);
}

void press(cairo_t* cr, double w, double h) {
    // The largest ring is drawn first: ring 3 has radius 0.3w at alpha 0.75, down to ring 1 with
    // radius 0.1w at alpha 0.25.
    for (int ring = 3; ring >= 1; --ring) {
        cairo_new_path(cr);
        cairo_arc(cr, w * 0.45, h * 0.15, w * 0.1 * ring, 0, 2 * M_PI);
        setColor(cr, WHITE, 0.25 * ring);
        cairo_set_line_width(cr, w * 0.03);
        cairo_stroke(cr);
    }
}

void phoneAndGlobe(cairo_t* cr, double w, double h) {
    // Drawn in order: the phone body, its grey screen, the globe, then a dashed link between them.
    roundedRect(cr, w * 0.18, h * 0.1, w * 0.18, h * 0.8, w * 0.03);
    setColor(cr, WHITE);
    cairo_fill(cr);
    cairo_rectangle(cr, w * 0.2, h * 0.2, w * 0.14, h * 0.55);
    setColor(cr, GREY);
    cairo_fill(cr);
    fillCircle(cr, w * 0.68, h * 0.5, h * 0.38, SKY);
    cairo_new_path(cr);
    cairo_move_to(cr, w * 0.4, h * 0.5);
    cairo_line_to(cr, w * 0.52, h * 0.5);
    setColor(cr, WHITE);
    cairo_set_line_width(cr, h * 0.04);
    // The vector is a temporary that lives until the end of the full expression, so its data
    // pointer stays valid during the call; dash and gap are both h * 0.04.
    cairo_set_dash(cr, std::vector<double>{h * 0.04, h * 0.04}.data(), 2, 0);
    cairo_stroke(cr);
    // Clears the dash so that later strokes on this context are solid.
    cairo_set_dash(cr, nullptr, 0, 0);
}

void wrenna(cairo_t* cr, double w, double h, bool happy) {
    fillCircle(cr, w / 2, h * 0.38, w * 0.3, SKIN);
    fillCircle(cr, w * 0.4, h * 0.34, w * 0.04, BLACK);
    fillCircle(cr, w * 0.6, h * 0.34, w * 0.04, BLACK);
    cairo_new_path(cr);
    // Happy: an arc from 0.1π to 0.9π through π/2, which points down, so a smile. Otherwise an arc
    // from 1.1π to 1.9π through 1.5π, which points up, so a frown centred lower at 0.52h.
    if (happy)
        cairo_arc(cr, w / 2, h * 0.42, w * 0.12, 0.1 * M_PI, 0.9 * M_PI);
    else
        cairo_arc(cr, w / 2, h * 0.52, w * 0.12, 1.1 * M_PI, 1.9 * M_PI);
    setColor(cr, BRAND_DARK);
    cairo_set_line_width(cr, w * 0.03);
    cairo_stroke(cr);
    roundedRect(cr, w * 0.25, h * 0.62, w * 0.5, h * 0.36, w * 0.08);
    // The body is green when happy and grey otherwise.
    setColor(cr, happy ? GRASS : GREY);
    cairo_fill(cr);
}

void placeholder(cairo_t* cr, double w, double h) {
    verticalGradient(cr, w, h, {0.33, 0.33, 0.33}, {0.21, 0.21, 0.21});
    // The disc's radius is 18% of the shorter side: 162 * 0.18 = 29.16 on a 288x162 placeholder.
    fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.18, {0.45, 0.45, 0.45});
}

void newBanner(cairo_t* cr, double w, double h) {
    // A triangle over the top-right half, with corners at (0, 0), (w, 0) and (w, h).
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, w, 0);
    cairo_line_to(cr, w, h);
    cairo_close_path(cr);
    setColor(cr, SUN);
    cairo_fill(cr);
    // save and restore keep the translate and rotate to the label alone.
    cairo_save(cr);
    cairo_translate(cr, w * 0.68, h * 0.32);
    cairo_rotate(cr, M_PI / 4);
    // On an 80-point banner the origin moves to (54.4, 25.6), turns by 45° and centres 16-point
    // text on it.
    centredText(cr, "NEW", 0, 0, h * 0.2, BRAND_RED);
    cairo_restore(cr);
}

void ball(cairo_t* cr, double w, double h, bool on) {
    fillCircle(cr, w / 2, h / 2, std::min(w, h) * 0.45, on ? GRASS : GREY);
    fillCircle(cr, w * 0.4, h * 0.4, std::min(w, h) * 0.12, WHITE);
}

void ageBadge(cairo_t* cr, double w, double h, const std::string& label) {
    // Inset by 1 point on each side, with a corner radius of 20% of the width.
    roundedRect(cr, 1, 1, w - 2, h - 2, w * 0.2);
    // The colour follows the label: "S", "7" and "12" each have their own, and any other label,
    // such as "16" or "18", gets the brand red.
    setColor(cr, label == "S" ? GRASS : label == "7" ? SUN : label == "12" ? Rgb{0.95, 0.55, 0.15} : BRAND_RED);
    cairo_fill(cr);
    // Two-character labels use 0.5h and single ones 0.62h: on a 40-point badge "12" is 20 points
    // and "7" is 24.8.
    centredText(cr, label, w / 2, h / 2, h * (label.size() > 1 ? 0.5 : 0.62), WHITE);
}

// The video ad overlay's pictures: the skip and close buttons (a cross in a ring), the link
// button (an arrow on a rounded plate) and the dimmed patterns behind its labels.
void adButton(cairo_t* cr, double w, double h, bool close, bool down) {
    // For a 24-point button, r = 0.42 * 24 = 10.08.
    const double r = std::min(w, h) * 0.42;
    fillCircle(cr, w / 2, h / 2, r, down ? GREY : BLACK);
    cairo_new_path(cr);
    cairo_arc(cr, w / 2, h / 2, r, 0, 2 * M_PI);
    setColor(cr, WHITE);
    cairo_set_line_width(cr, std::min(w, h) * 0.08);
    cairo_stroke(cr);
    // Half the cross span: 0.45r ≈ 4.54 for close and 0.4r ≈ 4.03 for skip. The close cross is
    // also thicker, at 0.12 of the side against 0.09.
    const double a = r * (close ? 0.45 : 0.4);
    // The ring's stroke cleared the path, so both cross strokes start afresh; the source is still
    // white.
    cairo_move_to(cr, w / 2 - a, h / 2 - a);
    cairo_line_to(cr, w / 2 + a, h / 2 + a);
    cairo_move_to(cr, w / 2 + a, h / 2 - a);
    cairo_line_to(cr, w / 2 - a, h / 2 + a);
    cairo_set_line_width(cr, std::min(w, h) * (close ? 0.12 : 0.09));
    cairo_stroke(cr);
}

void adLinkButton(cairo_t* cr, double w, double h, bool down) {
    // The plate is inset 8% at the sides and 20% at top and bottom. The pressed state uses the
    // dark colour; both are drawn at alpha 0.9.
    roundedRect(cr, w * 0.08, h * 0.2, w * 0.84, h * 0.6, h * 0.15);
    setColor(cr, down ? BRAND_DARK : BRAND_RED, 0.9);
    cairo_fill(cr);
    cairo_new_path(cr);
    // The shaft comes first, then the two strokes of the head meeting at (0.66w, 0.5h); round caps
    // soften every end.
    cairo_move_to(cr, w * 0.32, h * 0.5);
    cairo_line_to(cr, w * 0.62, h * 0.5);
    cairo_move_to(cr, w * 0.52, h * 0.36);
    cairo_line_to(cr, w * 0.66, h * 0.5);
    cairo_line_to(cr, w * 0.52, h * 0.64);
    setColor(cr, WHITE);
    cairo_set_line_width(cr, h * 0.08);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

void dimPattern(cairo_t* cr, double w, double h) {
    // Covers the whole surface in black at 55% alpha.
    cairo_rectangle(cr, 0, 0, w, h);
    setColor(cr, BLACK, 0.55);
    cairo_fill(cr);
}

// draw receives the size in points; writePicture has already scaled the context for the pixel
// density.
struct Picture {
    std::string name;
    double width;  // points
    double height; // points
    std::function<void(cairo_t*, double, double)> draw;
};

// Built afresh on each call; main writes the pictures in this order.
std::vector<Picture> pictures() {
    std::vector<Picture> list = {
        {"1_zibbs_eyes_open", 150, 60, [](cairo_t* cr, double w, double h) { logo(cr, w, h, true, true); }},
        {"2_zibbs_right_eye", 150, 60, [](cairo_t* cr, double w, double h) { logo(cr, w, h, false, true); }},
        {"3_zibbs_left_eye", 150, 60, [](cairo_t* cr, double w, double h) { logo(cr, w, h, true, false); }},
        {"4_zibbs_closed_eyes", 150, 60, [](cairo_t* cr, double w, double h) { logo(cr, w, h, false, false); }},
        // The main view makes the title bar W x height / width tall: 64 on a 375-point portrait
        // phone, 44 on a landscape one.
        {"titlebar_portrait", 375, 64, titleBar},
        {"titlebar_landscape", 667, 44, titleBar},
        {"titlebar_landscape_R4", 568, 44, titleBar},
        {"hand", 100, 100, hand},
        {"press", 100, 100, press},
        {"connection_phone_globe", 260, 100, phoneAndGlobe},
        {"wrenna_happy", 160, 180, [](cairo_t* cr, double w, double h) { wrenna(cr, w, h, true); }},
        {"wrenna_sad", 160, 180, [](cairo_t* cr, double w, double h) { wrenna(cr, w, h, false); }},
        {"titlecard_placeholder", 288, 162, placeholder},
        {"channels_placeholder", 93, 123, placeholder},
        {"new_banner", 80, 80, newBanner},
        {"autoplay_on_ball", 28, 28, [](cairo_t* cr, double w, double h) { ball(cr, w, h, true); }},
        {"autoplay_off_ball", 28, 28, [](cairo_t* cr, double w, double h) { ball(cr, w, h, false); }},
        {"ads_skip", 24, 24, [](cairo_t* cr, double w, double h) { adButton(cr, w, h, false, false); }},
        {"ads_skip_down", 24, 24, [](cairo_t* cr, double w, double h) { adButton(cr, w, h, false, true); }},
        {"ads_close", 24, 24, [](cairo_t* cr, double w, double h) { adButton(cr, w, h, true, false); }},
        {"ads_close_down", 24, 24, [](cairo_t* cr, double w, double h) { adButton(cr, w, h, true, true); }},
        {"ads_gotobutton", 65, 50, [](cairo_t* cr, double w, double h) { adLinkButton(cr, w, h, false); }},
        {"ads_gotobutton_down", 65, 50, [](cairo_t* cr, double w, double h) { adLinkButton(cr, w, h, true); }},
        {"ads_skip_empty_dim", 4, 4, dimPattern},
        {"ads_progressbar_timer_bg", 4, 4, dimPattern},
        {"background_portrait", 320, 568, [](cairo_t* cr, double w, double h) {
             // The same two-stop gradient that verticalGradient draws from BRAND_RED to
             // BRAND_DARK, with the channel values written inline.
             cairo_pattern_t* brand = cairo_pattern_create_linear(0, 0, 0, h);
             cairo_pattern_add_color_stop_rgb(brand, 0, 0xb2 / 255.0, 0x1c / 255.0, 0x13 / 255.0);
             cairo_pattern_add_color_stop_rgb(brand, 1, 0x4a / 255.0, 0x11 / 255.0, 0x01 / 255.0);
             cairo_rectangle(cr, 0, 0, w, h);
             cairo_set_source(cr, brand);
             cairo_fill(cr);
             cairo_pattern_destroy(brand);
         }},
    };
    // The age badges are added after the fixed list, as age_rate_7 through age_rate_S, each 40
    // points square; the player tests load age_rate_3 and age_rate_7 by name.
    for (const char* label : {"7", "12", "16", "18", "S"}) {
        std::string text = label;
        // The lambda copies the label into the closure, so each badge keeps its own string.
        list.push_back({std::string("age_rate_") + label, 40, 40,
                        [text](cairo_t* cr, double w, double h) { ageBadge(cr, w, h, text); }});
    }
    return list;
}

bool writePicture(const Picture& picture, const std::string& folder, int scale) {
    // For example, 150x60 at scale 2 gives a 300x120 surface; lround turns sizes that are not
    // whole after scaling into integers.
    int pw = static_cast<int>(std::lround(picture.width * scale));
    int ph = static_cast<int>(std::lround(picture.height * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    // With the context scaled, each draw function works in points at both densities.
    cairo_scale(cr, scale, scale);
    picture.draw(cr, picture.width, picture.height);
    // The context is released before writing; the surface still holds what was drawn into it.
    cairo_destroy(cr);
    std::string path = folder + "/" + picture.name + (scale == 2 ? "@2x" : "") + ".png";
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    // The surface is freed before the status check, so the failure path releases it too.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Exits with 2 unless exactly one folder argument is given.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <bundle folder>\n", argv[0]);
        return 2;
    }
    // Each picture is written at 1x and then 2x. The first failed write ends the run with exit 1,
    // and files already written stay in place.
    for (const Picture& picture : pictures()) {
        for (int scale : {1, 2}) {
            if (!writePicture(picture, argv[1], scale)) return 1;
        }
    }
    return 0;
}

// Cairo's toy text API loads fontconfig's font lists, kept for the life of the process: not leaks
// of ours (this matters only in sanitizer builds).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libcairo\n"; }
