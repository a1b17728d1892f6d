#pragma once

// The plain grid that the screen benchmarks measure against: a collection view cell of an image
// view and two labels, and a flow-layout source of 240 x 180 tiles with one title each.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/CollectionView.h"
#include "host/ui/Image.h"
#include "host/ui/Label.h"

namespace bench {

class TileCell : public host::ui::CollectionViewCell {
public:
    TileCell() {
        using namespace host::ui;
        image = std::make_shared<ImageView>(Rect(0, 0, 240, 130));
        title = std::make_shared<Label>(Rect(4, 134, 232, 22));
        subtitle = std::make_shared<Label>(Rect(4, 156, 232, 20));
        title->setFont(Font::boldSystemFontOfSize(16));
        subtitle->setFont(Font::systemFontOfSize(13));
        setBackgroundColor(Color{0.15, 0.15, 0.2, 1});
        title->setTextColor({1, 1, 1, 1});
        subtitle->setTextColor({0.8, 0.8, 0.8, 1});
        addSubview(image);
        addSubview(title);
        addSubview(subtitle);
    }
    std::shared_ptr<host::ui::ImageView> image;
    std::shared_ptr<host::ui::Label> title;
    std::shared_ptr<host::ui::Label> subtitle;
};

// One tile per title, each showing `image`; register TileCell as "tile" on the grid.
class TileSource : public host::ui::CollectionViewDataSource, public host::ui::CollectionViewDelegateFlowLayout {
public:
    // "Title card number 0" and on, `count` of them.
    TileSource(int count, std::shared_ptr<const host::ui::Image> tileImage) : image(std::move(tileImage)) {
        for (int i = 0; i < count; ++i) titles.push_back("Title card number " + std::to_string(i));
    }

    int64_t numberOfItemsInSection(host::ui::CollectionView&, int64_t) override {
        return static_cast<int64_t>(titles.size());
    }
    std::shared_ptr<host::ui::CollectionViewCell> cellForItemAtIndexPath(host::ui::CollectionView& view,
                                                                         const host::ui::IndexPath& path) override {
        auto cell = std::static_pointer_cast<TileCell>(view.dequeueReusableCellWithReuseIdentifier("tile", path));
        cell->image->setImage(image);
        cell->title->setText(titles[static_cast<size_t>(path.item)]);
        cell->subtitle->setText("Episode " + std::to_string(path.item + 1));
        return cell;
    }
    std::optional<host::ui::Size> sizeForItemAtIndexPath(host::ui::CollectionView&, host::ui::CollectionViewLayout&,
                                                        const host::ui::IndexPath&) override {
        return host::ui::Size{240, 180};
    }

    std::vector<std::string> titles;
    std::shared_ptr<const host::ui::Image> image;
};

} // namespace bench
