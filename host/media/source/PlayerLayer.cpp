#include "host/media/PlayerLayer.h"

namespace host::media {
namespace {

const host::base::Color BLACK{0, 0, 0, 1};
// The picture stands out from the black bars around it.
const host::base::Color PICTURE_COLOR{0.15, 0.15, 0.15, 1};
const host::base::Color CAPTION_COLOR{1, 1, 1, 1};
constexpr double CAPTION_POINT_SIZE = 14;

} // namespace

std::shared_ptr<PlayerLayer> PlayerLayer::playerLayerWithPlayer(std::shared_ptr<Player> player) {
    auto layer = std::make_shared<PlayerLayer>();
    layer->setPlayer(std::move(player));
    return layer;
}

host::ui::Rect PlayerLayer::videoRect(host::ui::Size size) const {
    PictureRect rect = pictureRect(size.width, size.height, m_videoGravity);
    return host::ui::Rect(rect.x, rect.y, rect.width, rect.height);
}

void PlayerLayer::drawPlaceholder(host::ui::Canvas& canvas, host::ui::Size size) const {
    host::ui::Rect bounds(0, 0, size.width, size.height);
    canvas.save();
    canvas.clipToRect(bounds);
    canvas.fillRect(bounds, BLACK);
    // With no player, or an empty caption, only the black fill is drawn.
    std::string caption = m_player ? placeholderCaption(*m_player) : std::string();
    if (!caption.empty()) {
        host::ui::Rect picture = videoRect(size);
        canvas.fillRect(picture, PICTURE_COLOR);
        host::ui::TextRun run;
        run.text = caption;
        run.font = host::ui::Font::systemFontOfSize(CAPTION_POINT_SIZE);
        run.color = CAPTION_COLOR;
        host::ui::AttributedString text{run};
        host::ui::Size textSize = host::ui::measureText(text, picture.size.width, 0);
        // The text is centred vertically. For a 200-high picture and 34-high text, it starts 83
        // below the picture's top.
        host::ui::Rect textRect(picture.origin.x,
                                picture.origin.y + (picture.size.height - textSize.height) / 2,
                                picture.size.width, textSize.height);
        canvas.drawText(text, textRect, host::ui::TextAlignment::CENTER, 0,
                        host::ui::LineBreakMode::TRUNCATING_TAIL);
    }
    canvas.restore();
}

} // namespace host::media
