#pragma once

#include "host/ui/Control.h"
#include "host/ui/Label.h"
#include "host/ui/View.h"

#include <functional>
#include <memory>
#include <string>

// The countdown card at the bottom right of the player: "next video in n seconds" with the number
// in bold red, and the next video's title card, which starts it when tapped. Created hidden by
// the controls view. Main thread only.
class CHNextVideoPreviewView : public host::ui::View {
public:
    static std::shared_ptr<CHNextVideoPreviewView> create(const host::ui::Rect& frame = {});
    std::string className() const override { return "CHNextVideoPreviewView"; }

    // Stores `url` and loads it into the title card, with the placeholder until it arrives.
    void setTitlecardImageUrl(const std::string& url);
    const std::string& titlecardImageUrl() const { return m_titlecardImageUrl; }
    // Renders the sentence for `seconds` unless that number is already shown.
    void setSecondsLeft(int seconds);
    int secondsLeft() const { return m_secondsLeft; }
    // Renders the sentence for `seconds`; a text without the number leaves the label as it was.
    void setLabelTextForSecondsLeft(int seconds);
    // Run when the title card is tapped; may be null.
    void setSelectedBlock(std::function<void()> block) { m_selectedBlock = std::move(block); }
    void didTapOverlayButton();

    void layoutSubviews() override;

    std::shared_ptr<host::ui::Label> nextVideoLabel;
    std::shared_ptr<host::ui::ImageView> titlecardImageView;
    std::shared_ptr<host::ui::Button> overlayButton;

protected:
    explicit CHNextVideoPreviewView(const host::ui::Rect& frame) : View(frame) {}
    void initWithFrame();

private:
    std::string m_titlecardImageUrl;
    int m_secondsLeft = 0;
    std::function<void()> m_selectedBlock;
};
