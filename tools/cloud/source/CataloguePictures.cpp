#include <algorithm>
#include <random>

#include "cloud/Catalogue.h"

namespace cloud {
namespace {

// The seed every mark is drawn from, mixed with the file's path.
constexpr uint32_t MARK_SEED = 41;
// The logos' pill.
constexpr uint32_t LOGO_RGB = 0xFFFFFF;

uint32_t pathHash(const std::string& path) {
    uint32_t hash = 2166136261u; // FNV-1a
    for (unsigned char c : path) hash = (hash ^ c) * 16777619u;
    return hash;
}

// Halfway to white on a dark colour, halfway to black on a light one.
uint32_t markColour(uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const bool light = r * 299 + g * 587 + b * 114 > 128000;
    auto mix = [light](int c) { return light ? c / 2 : c + (255 - c) / 2; };
    return static_cast<uint32_t>(mix(r) << 16 | mix(g) << 8 | mix(b));
}

// Whether (x, y) lies in the disc of centre (cx, cy) and radius r.
bool inDisc(double x, double y, double cx, double cy, double r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

uint32_t opaque(uint32_t rgb) {
    return rgb << 8 | 0xFF;
}

} // namespace

CataloguePicture::CataloguePicture(const CatalogueImage& image) : m_image(image), m_ink(markColour(image.rgb)) {
    std::mt19937 random(MARK_SEED ^ pathHash(image.path));
    const int shorter = std::min(image.width, image.height);
    m_markRadius = std::max(1, shorter * static_cast<int>(20 + random() % 16) / 100);
    const int spanX = std::max(1, image.width - 2 * m_markRadius);
    const int spanY = std::max(1, image.height - 2 * m_markRadius);
    m_markX = m_markRadius + static_cast<int>(random() % static_cast<uint32_t>(spanX));
    m_markY = m_markRadius + static_cast<int>(random() % static_cast<uint32_t>(spanY));
}

uint32_t CataloguePicture::pixel(int px, int py) const {
    // Pixel centres.
    const double x = px + 0.5, y = py + 0.5, w = m_image.width, h = m_image.height;
    const uint32_t ground = m_image.rgb;
    switch (m_image.kind) {
    case CatalogueImageKind::LOGO: {
        // A white pill across the picture, which stands out from the channel's pictures behind
        // it, with a disc of the channel's colour at its left end; clear round it, so the title bar
        // or page shows through.
        const double margin = h * 0.06, radius = h / 2 - margin, middle = h / 2;
        const double left = margin + radius, right = std::max(left, w - margin - radius);
        if (!inDisc(x, y, std::clamp(x, left, right), middle, radius)) return 0;
        return opaque(inDisc(x, y, left, middle, radius * 0.7) ? ground : LOGO_RGB);
    }
    case CatalogueImageKind::BANNER: {
        // A planet and its moon left of the middle and in the upper part, clear of the slanted lower
        // edge (which rises to the right) and of the button that sits on it in the middle.
        const double cx = w * 0.3, cy = h * 0.42;
        const bool motif = inDisc(x, y, cx, cy, h * 0.28) || inDisc(x, y, cx + h * 0.42, h * 0.2, h * 0.08);
        return opaque(motif ? m_ink : ground);
    }
    default:
        return opaque(inDisc(x, y, m_markX + 0.5, m_markY + 0.5, m_markRadius) ? m_ink : ground);
    }
}

} // namespace cloud
