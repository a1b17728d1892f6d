/*
 * Renders a view tree as indented text, one line per view, parents before their children in
 * subview order. Each line carries the class name and frame, and adds hidden, alpha, text and id
 * only when they differ from the plain case.
 */
#include "host/ui/ViewDump.h"

#include <cstdio>

namespace host::ui {
namespace {

std::string number(double v) {
    char buffer[32];
    // %g drops trailing zeros, so 100 prints as "100" and 1.5 as "1.5", which keeps the dump lines
    // short and stable for tests.
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

void dumpInto(const View& view, int depth, std::string& out) {
    // Two spaces per level, so a grandchild line starts with four spaces.
    out.append(static_cast<size_t>(depth) * 2, ' ');
    Rect f = view.frame();
    out += view.className() + " frame=(" + number(f.minX()) + "," + number(f.minY()) + "," + number(f.width()) + "," +
           number(f.height()) + ")";
    if (view.isHidden()) out += " hidden";
    // Fully opaque views print no alpha, so only a changed alpha such as 0.5 shows up.
    if (view.alpha() != 1) out += " alpha=" + number(view.alpha());
    std::string text = view.dumpText();
    if (!text.empty()) out += " text=\"" + text + "\"";
    if (!view.accessibilityIdentifier().empty()) out += " id=" + view.accessibilityIdentifier();
    out += "\n";
    for (const auto& child : view.subviews()) dumpInto(*child, depth + 1, out);
}

} // namespace

std::string dumpViewTree(const View& view) {
    std::string out;
    dumpInto(view, 0, out);
    return out;
}

} // namespace host::ui
