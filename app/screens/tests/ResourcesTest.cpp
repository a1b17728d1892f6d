/*
 * Checks that the app bundle holds each resource listed in the tables below: localized strings,
 * symbol-font glyphs, 1x and 2x images, and font names. For glyphs, `decodeUtf8` turns the glyph
 * text into a single code point. `fontconfigMatch` then asks the system font configuration which
 * family a name resolves to and whether that face draws the code point. The bundle, renderer fonts
 * and manual clock come from `ScreensTest::SetUp`, so each test starts from the app's own
 * resources. A second test checks that the title-bar pictures' aspect ratios give the expected
 * view heights.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

#include "ScreensTest.h"
#include "app/screens/CHSharedControls.h"
#include "host/ui/Image.h"

namespace screens_test {
namespace {

// Every localized key, glyph, image and font name the screens use.
const std::vector<std::string> STRING_KEYS = {
    "font_name", "comingsoon_font_name", "language_identifier", "titlebar_font_size_selected",
    "titlebar_font_size_unselected", "tvguide_heading", "featured_heading", "channels_heading", "my_history_heading",
    "about_what_is_zibbs_button", "about_age_ratings_button", "about_for_parents_button", "about_credits_button",
    "network_error_dialog_message", "network_error_dialog_retry_button", "update_available_message", "update_button",
    "play_all_button", "channel_banner_watch_now_button", "my_history_first_time",
    "channel_new_episode_titlecard_infotext_hour", "channel_new_episode_titlecard_infotext_hours",
    "channel_new_episode_titlecard_infotext_day", "channel_new_episode_titlecard_infotext_days", "tv_guide_today",
    "tv_guide_current_week", "tv_guide_next_week", "tv_guide_no_episodes", "videoplayer_recommended_heading",
    "videoplayer_next_video_playing_in_infotext_second", "videoplayer_next_video_playing_in_infotext_seconds",
    "channel_receive_notification", "notification_registration_dialog", "notification_registration_dialog_bodytext",
    "yes_button", "birthday_verification_dialog", "birthday_verification_dialog_bodytext", "enter_age_button",
    "age_gate_title", "age_gate_confirmation_button", "underage_error_title", "underage_error", "ok_button",
    "channel_confirmation_dialog", "channel_confirmation_dialog_bodytext", "notification_title_prefix",
    "push_notification_1",
};

// Pairs a symbol font name with a key under that font's glyph table; both are passed to the glyph
// lookup as they stand.
struct Glyph {
    const char* font;
    const char* key;
};
// Each entry must resolve to text of exactly one code point, and the font family its font maps to
// must cover that code point.
const std::vector<Glyph> GLYPHS = {
    {"StandaloneOnly", "info"},        {"StandaloneOnly", "close"},       {"StandaloneOnly", "back_arrow"},
    {"StandaloneOnly", "chevron-right"}, {"StandaloneOnly", "chevron-left"}, {"StandaloneOnly", "retry"},
    {"StandaloneOnly", "update"},      {"StandaloneOnly", "eye_watched"}, {"StandaloneOnly", "checkmark"},
    {"VideoPlayer", "play_all"},       {"VideoPlayer", "done_close"},     {"VideoPlayer", "next"},
    {"VideoPlayer", "previous"},       {"VideoPlayer", "play"},           {"VideoPlayer", "pause"},
    {"VideoPlayer", "replay"},
};

// Base names only: the test appends ".png" and "@2x.png" itself, so both files must exist for each
// name.
const std::vector<std::string> IMAGES = {
    "1_zibbs_eyes_open", "2_zibbs_right_eye", "3_zibbs_left_eye", "4_zibbs_closed_eyes", "titlebar_portrait",
    "titlebar_landscape", "titlebar_landscape_R4", "hand", "press", "connection_phone_globe", "wrenna_happy",
    "wrenna_sad", "titlecard_placeholder", "channels_placeholder", "new_banner", "autoplay_on_ball",
    "autoplay_off_ball", "age_rate_7", "age_rate_12", "age_rate_16", "age_rate_18", "age_rate_S",
};

// `name` is what the screens ask the renderer for; `family` is the family the renderer must map it
// to and that fontconfig must resolve back to itself.
struct FontName {
    const char* name;
    const char* family;
};
// Several names share a family (both symbol fonts map to one family, three display names to
// another), so the check is on the mapping, not on distinct files.
const std::vector<FontName> FONTS = {
    {"OpenSans", "Open Sans"},          {"OpenSans-Bold", "Open Sans"}, {"OpenSans-Semibold", "Open Sans Semibold"},
    {"StandaloneOnly", "FontAwesome"}, {"VideoPlayer", "FontAwesome"}, {"ComicNeue-Bold", "Comic Neue"},
    {"Scowlfinch-Bold", "Comic Neue"}, {"KomikaTitle", "Comic Neue"},
};

// The first code point of UTF-8 `text` and the number of code points in it.
std::pair<uint32_t, size_t> decodeUtf8(const std::string& text) {
    // Empty text leaves the result as {0, 0}, which the glyph check reports as a wrong count.
    uint32_t first = 0;
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone sets the sequence length; bytes below 0x80 are ASCII, and every lead
        // at or above 0xF0 is taken as a 4-byte sequence.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead's payload bits: 0xFF >> 3 = 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For example, the bytes C3 A9 give 0xC3 & 0x1F = 0x03.
        uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
        // Each continuation byte adds its low six bits: (0x03 << 6) | (0xA9 & 0x3F) = 0xE9. A
        // sequence cut short by the end of the text stops early instead of reading past it.
        for (size_t k = 1; k < length && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        if (count == 0) first = cp;
        ++count;
        // Stepping by the full length can overshoot the end on truncated text, which simply ends
        // the loop.
        i += length;
    }
    return {first, count};
}

// The family fontconfig picks for `family`, and whether that font draws `codePoint` (0: skip).
std::pair<std::string, bool> fontconfigMatch(const std::string& family, uint32_t codePoint) {
    // The name is parsed as a fontconfig pattern, so a plain family name becomes a pattern
    // requesting that family.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    // Config and default substitution must run before matching, or the match ignores the system's
    // aliases and default properties.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // A null config uses the current fontconfig configuration. The best match comes back even when
    // the requested family is absent, which is why the caller compares the returned family name.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string matched;
    bool has = false;
    if (match) {
        // A face may carry several family names ("Open Sans", "Open Sans Semibold"): the requested
        // one when it is among them, else the first.
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
            // Index 0 is always taken, and a later exact match overrides it. So "Open Sans
            // Semibold" is reported as such even when the face lists "Open Sans" first.
            if (i == 0 || family == reinterpret_cast<char*>(name)) matched = reinterpret_cast<char*>(name);
        }
        FcCharSet* charset = nullptr;
        // A code point of 0 skips the coverage check, and `has` stays false.
        if (codePoint && FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch) {
            has = FcCharSetHasChar(charset, codePoint);
        }
        // Both patterns are owned here and destroyed before returning; only the copied name string
        // leaves the function.
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return {matched, has};
}

// Adds nothing to `ScreensTest`; it only names the suite.
class ResourcesTest : public ScreensTest {};

TEST_F(ResourcesTest, EveryNameTheScreensUseIsInTheBundle) {
    // The bundle's metadata must match the app's identity exactly: display name, version strings
    // and a single URL scheme.
    auto bundle = host::base::Bundle::mainBundle();
    EXPECT_EQ(bundle->name(), "Tessel");
    EXPECT_EQ(bundle->shortVersionString(), "1.0");
    EXPECT_EQ(bundle->version(), "1");
    EXPECT_EQ(bundle->urlTypeSchemes(), (std::vector<std::vector<std::string>>{{"tessel"}}));

    // A key whose lookup comes back unchanged counts as missing from the strings table.
    for (const auto& key : STRING_KEYS) EXPECT_NE(CHLocalizedString(key), key) << key;
    EXPECT_EQ(CHLocalizedString("titlebar_font_size_selected"), "20");
    EXPECT_EQ(CHLocalizedString("titlebar_font_size_unselected"), "16");
    EXPECT_EQ(CHLocalizedString("language_identifier"), "en");

    for (const Glyph& glyph : GLYPHS) {
        auto text = CHSymbolFontManager::symbolicCharacterForKey(glyph.key, glyph.font);
        // An assert rather than an expect, because the decoding below needs the text.
        ASSERT_TRUE(text) << glyph.font << " " << glyph.key;
        auto [codePoint, count] = decodeUtf8(*text);
        EXPECT_EQ(count, 1u) << glyph.key;
        // The glyph's font name goes through the renderer's name-to-face mapping first, so the
        // check covers the family actually used for drawing.
        auto [family, has] = fontconfigMatch(host::render::faceForFont(glyph.font).family, codePoint);
        EXPECT_TRUE(has) << glyph.font << " " << glyph.key << " in " << family;
    }

    for (const auto& name : IMAGES) {
        auto one = host::ui::Image::imageWithContentsOfFile(bundle->bundlePath() + "/" + name + ".png");
        auto two = host::ui::Image::imageWithContentsOfFile(bundle->bundlePath() + "/" + name + "@2x.png");
        // Both scales must load before the size comparison; `size()` is in points, so a correct
        // @2x file has the same size as the 1x one.
        ASSERT_TRUE(one && two) << name;
        EXPECT_EQ(two->scale(), 2) << name;
        EXPECT_EQ(one->size(), two->size()) << name;
        // `imageNamed` must also find the base name without an extension.
        EXPECT_TRUE(host::ui::Image::imageNamed(name)) << name;
    }

    for (const FontName& font : FONTS) {
        const auto face = host::render::faceForFont(font.name);
        EXPECT_EQ(face.family, font.family) << font.name;
        // Matching the family back to itself shows fontconfig has the family installed rather than
        // substituting another one.
        EXPECT_EQ(fontconfigMatch(face.family, 0).first, font.family) << font.name;
    }
    // A name the renderer does not know falls back to `FALLBACK_FONT_FAMILY`.
    EXPECT_EQ(host::render::faceForFont("Unknown").family, host::render::FALLBACK_FONT_FAMILY);
    EXPECT_EQ(CHLocalizedString("font_name"), "ComicNeue-Bold");
}

TEST_F(ResourcesTest, TitleBarPicturesGiveTheMainViewsHeights) {
    struct Case {
        const char* name;
        double width;
        double height;
    };
    for (const Case& c : {Case{"titlebar_portrait", 375, 64}, Case{"titlebar_landscape", 667, 44}}) {
        auto image = host::ui::Image::imageNamed(c.name);
        ASSERT_TRUE(image);
        // Height follows from the picture's aspect ratio at the given width. For example, the
        // portrait picture drawn 375 wide must come out 64 high, within 0.01.
        EXPECT_TRUE(Near(c.width * image->size().height / image->size().width, c.height)) << c.name;
    }
}

} // namespace
} // namespace screens_test
