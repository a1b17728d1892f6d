#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/ui/Control.h"
#include "host/ui/Image.h"
#include "host/ui/Label.h"
#include "host/ui/Nib.h"
#include "host/ui/TextField.h"

// Pieces of the account screens' nib builders: the layouts are written in code, one landscape
// (plain name) and one portrait ("_portrait") variant per view. Main thread only.
namespace kcs::identity::nib {

// The panel colour of every account view.
inline const host::ui::Color PANEL_COLOR{0.11, 0.23, 0.37, 0.95};
inline const host::ui::Color WHITE{1, 1, 1, 1};
inline const host::ui::Color CLEAR{0, 0, 0, 0};

// A nib font: the system font at `size`; the views give it their own family when they wake.
inline host::ui::Font nibFont(double size) { return host::ui::Font::systemFontOfSize(size); }

template <typename L = host::ui::Label>
std::shared_ptr<L> label(const host::ui::Rect& frame, double fontSize, std::string text = "",
                         host::ui::TextAlignment alignment = host::ui::TextAlignment::CENTER, int lines = 1) {
    auto view = std::make_shared<L>(frame);
    view->setFont(nibFont(fontSize));
    view->setTextColor(WHITE);
    view->setBackgroundColor(CLEAR);
    view->setOpaque(false);
    view->setTextAlignment(alignment);
    view->setNumberOfLines(lines);
    view->setText(std::move(text));
    return view;
}

inline std::shared_ptr<host::ui::Button> button(const host::ui::Rect& frame, const std::string& image,
                                                 const std::string& title = "", double fontSize = 16) {
    auto view = std::make_shared<host::ui::Button>(frame);
    if (!image.empty()) view->setBackgroundImage(host::ui::Image::imageNamed(image), host::ui::CONTROL_STATE_NORMAL);
    if (!title.empty()) view->setTitle(title, host::ui::CONTROL_STATE_NORMAL);
    view->titleLabel()->setFont(nibFont(fontSize));
    return view;
}

inline std::shared_ptr<host::ui::ImageView> imageView(const host::ui::Rect& frame, const std::string& image = "") {
    auto view = std::make_shared<host::ui::ImageView>(frame);
    if (!image.empty()) view->setImage(host::ui::Image::imageNamed(image));
    return view;
}

// Registers `build(portrait)` under `className` (landscape) and `className` + "_portrait",
// unless a builder of that name is already there.
inline void registerPair(const std::string& className,
                         const std::function<std::shared_ptr<host::ui::View>(bool portrait)>& build) {
    for (bool portrait : {false, true}) {
        std::string name = portrait ? className + "_portrait" : className;
        if (host::ui::Nib::exists(name)) continue;
        host::ui::Nib::registerBuilder(name, [build, portrait](void*) {
            return std::vector<std::shared_ptr<host::ui::View>>{build(portrait)};
        });
    }
}

// The panel frame of a view: portrait views are 315 wide and stand at x 30 of a 375-point phone
// (centring moves them vertically only); landscape views are 467 wide.
inline host::ui::Rect panelFrame(bool portrait, double portraitHeight, double landscapeHeight) {
    return portrait ? host::ui::Rect(30, 0, 315, portraitHeight) : host::ui::Rect(0, 0, 467, landscapeHeight);
}

} // namespace kcs::identity::nib
