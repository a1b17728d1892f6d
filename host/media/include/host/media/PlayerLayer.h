#pragma once

#include "host/media/Player.h"
#include "host/media/PlayerPicture.h"
#include "host/ui/Canvas.h"
#include "host/ui/Layer.h"
#include "host/ui/View.h"

#include <memory>
#include <string>

namespace host::media {

// A layer that shows a player. No video is decoded here: the renderer draws it (kind
// "PlayerLayer") with `drawPlaceholder`, black with the picture's rectangle holding the current
// item's name and times. It keeps its player alive. Main thread only.
class PlayerLayer : public host::ui::Layer {
public:
    static std::shared_ptr<PlayerLayer> playerLayerWithPlayer(std::shared_ptr<Player> player);

    const char* kind() const override { return "PlayerLayer"; }

    const std::shared_ptr<Player>& player() const { return m_player; }
    void setPlayer(std::shared_ptr<Player> player) { m_player = std::move(player); }
    VideoGravity videoGravity() const { return m_videoGravity; }
    void setVideoGravity(VideoGravity gravity) { m_videoGravity = gravity; }

    // Where the picture goes in a layer of `size`.
    host::ui::Rect videoRect(host::ui::Size size) const;
    // Draws the placeholder for a layer of `size` (the frame's size for a free-standing layer,
    // the view's bounds for a view's own layer) in the layer's coordinates.
    void drawPlaceholder(host::ui::Canvas& canvas, host::ui::Size size) const;
    void drawContent(host::ui::Canvas& canvas, host::ui::Size size) const override { drawPlaceholder(canvas, size); }

private:
    std::shared_ptr<Player> m_player;
    VideoGravity m_videoGravity = VideoGravity::RESIZE_ASPECT;
};

// A view whose own layer is a PlayerLayer of the given player; dumps show the placeholder's
// caption. Main thread only.
class PlayerView : public host::ui::View {
public:
    explicit PlayerView(std::shared_ptr<Player> player) : m_player(std::move(player)) {}

    std::string className() const override { return "PlayerView"; }
    std::string dumpText() const override { return m_player ? placeholderCaption(*m_player) : std::string(); }
    std::shared_ptr<host::ui::Layer> makeLayer() const override {
        return PlayerLayer::playerLayerWithPlayer(m_player);
    }
    PlayerLayer& playerLayer() const { return static_cast<PlayerLayer&>(*layer()); }

private:
    std::shared_ptr<Player> m_player;
};

} // namespace host::media
