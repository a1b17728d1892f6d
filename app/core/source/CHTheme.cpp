/*
 * Restores a channel theme from a keyed archive and writes it back to one. It uses the same nine
 * keys in both directions: five colors, three image URLs and the sponsored flag.
 */
#include "app/core/CHTheme.h"

#include "ArchiveCoding.h"

// Each key must match the one used in encodeWithCoder. A key that is absent leaves its optional
// empty and isSponsored at its default.
CHTheme::CHTheme(const host::base::KeyedUnarchiver& coder) {
    app_archive::decodeOptional(coder, "backgroundColor", backgroundColor);
    app_archive::decodeOptional(coder, "strokeColor", strokeColor);
    app_archive::decodeOptional(coder, "navigationBarColor", navigationBarColor);
    app_archive::decodeOptional(coder, "backgroundGradientStartColor", backgroundGradientStartColor);
    app_archive::decodeOptional(coder, "backgroundGradientEndColor", backgroundGradientEndColor);
    app_archive::decodeOptional(coder, "logoUrl", logoUrl);
    app_archive::decodeOptional(coder, "backgroundPortraitImageUrl", backgroundPortraitImageUrl);
    app_archive::decodeOptional(coder, "backgroundLandscapeImageUrl", backgroundLandscapeImageUrl);
    app_archive::decodeBool(coder, "isSponsored", isSponsored);
}

void CHTheme::encodeWithCoder(host::base::KeyedArchiver& coder) const {
    coder.encodeObject("backgroundColor", backgroundColor);
    coder.encodeObject("strokeColor", strokeColor);
    coder.encodeObject("navigationBarColor", navigationBarColor);
    coder.encodeObject("backgroundGradientStartColor", backgroundGradientStartColor);
    coder.encodeObject("backgroundGradientEndColor", backgroundGradientEndColor);
    coder.encodeObject("logoUrl", logoUrl);
    coder.encodeObject("backgroundPortraitImageUrl", backgroundPortraitImageUrl);
    coder.encodeObject("backgroundLandscapeImageUrl", backgroundLandscapeImageUrl);
    // isSponsored is written as a plain bool, so decodeBool must read it back as a bool.
    coder.encodeBool("isSponsored", isSponsored);
}
