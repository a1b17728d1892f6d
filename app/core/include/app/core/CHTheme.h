#pragma once

#include "host/base/Color.h"
#include "host/base/KeyedArchive.h"
#include "host/base/Url.h"

#include <optional>
#include <string>

// A channel's colours and artwork. Equal only to itself. Main thread only.
class CHTheme : public host::base::Archivable {
public:
    static constexpr const char* CLASS_NAME = "CHTheme";

    CHTheme() = default;
    // Reads a stored theme; keys that are missing or of another kind keep their defaults.
    explicit CHTheme(const host::base::KeyedUnarchiver& coder);

    std::string archiveClassName() const override { return CLASS_NAME; }
    void encodeWithCoder(host::base::KeyedArchiver& coder) const override;

    std::optional<host::base::Color> backgroundColor;
    std::optional<host::base::Color> strokeColor;
    std::optional<host::base::Color> navigationBarColor;
    std::optional<host::base::Color> backgroundGradientStartColor;
    std::optional<host::base::Color> backgroundGradientEndColor;
    // The sponsor's logo.
    std::optional<host::base::Url> logoUrl;
    std::optional<host::base::Url> backgroundPortraitImageUrl;
    std::optional<host::base::Url> backgroundLandscapeImageUrl;
    bool isSponsored = false;
};
