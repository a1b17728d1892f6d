/*
 * Draws the next-video card: a translucent panel with a countdown line above a 16:9 title card
 * thumbnail, and a transparent button over the thumbnail that runs the selection block. create
 * builds the subviews once and layoutSubviews sizes them from the bounds. setSecondsLeft rewrites
 * the countdown with the number in bold red, and setTitlecardImageUrl loads the thumbnail.
 */
#include "app/player/CHNextVideoPreviewView.h"

#include "app/screens/CHSharedControls.h"
#include "host/ui/Image.h"
#include "host/vendor/ImageLoader.h"

using host::base::Color;
using host::ui::Rect;

namespace {
constexpr Color CLEAR{0, 0, 0, 0};
constexpr Color WHITE{1, 1, 1, 1};
constexpr Color RED{1, 0, 0, 1};
// The card shows this many seconds until the first report arrives.
constexpr int INITIAL_SECONDS_SHOWN = 5;
} // namespace

std::shared_ptr<CHNextVideoPreviewView> CHNextVideoPreviewView::create(const Rect& frame) {
    std::shared_ptr<CHNextVideoPreviewView> view(new CHNextVideoPreviewView(frame));
    view->initWithFrame();
    return view;
}

// Runs from create after the view is owned by a shared_ptr, which weak_from_this below needs.
void CHNextVideoPreviewView::initWithFrame() {
    const bool phone = CHIsPhone();
    setBackgroundColor(Color{0, 0, 0, 0.6});

    nextVideoLabel = std::make_shared<host::ui::Label>();
    nextVideoLabel->setFont(host::ui::Font::fontWithName("OpenSans", phone ? 11 : 16));
    nextVideoLabel->setBackgroundColor(CLEAR);
    nextVideoLabel->setTextColor(WHITE);
    nextVideoLabel->setTextAlignment(host::ui::TextAlignment::CENTER);
    nextVideoLabel->setAdjustsFontSizeToFitWidth(true);
    setLabelTextForSecondsLeft(INITIAL_SECONDS_SHOWN);
    addSubview(nextVideoLabel);

    titlecardImageView = std::make_shared<host::ui::ImageView>();
    titlecardImageView->layer()->setBorderColor(WHITE);
    titlecardImageView->layer()->setBorderWidth(0.5);
    addSubview(titlecardImageView);

    overlayButton = std::make_shared<host::ui::Button>();
    overlayButton->setBackgroundColor(CLEAR);
    // The button is given a weak pointer to this view, so it does not keep its parent alive.
    std::weak_ptr<View> weakSelf = weak_from_this();
    overlayButton->addTarget(weakSelf, &CHNextVideoPreviewView::didTapOverlayButton,
                             host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    addSubview(overlayButton);
}

void CHNextVideoPreviewView::layoutSubviews() {
    View::layoutSubviews();
    const bool phone = CHIsPhone();
    const double width = bounds().size.width;
    const double height = bounds().size.height;
    const Rect labelFrame(3, phone ? 10 : 12, width - 6, phone ? 10 : 20);
    nextVideoLabel->setFrame(labelFrame);
    const double margin = phone ? 12 : 16;
    const double top = labelFrame.origin.y + labelFrame.size.height + margin;
    const double imageHeight = height - top - margin;
    // E.g. a phone with 210 x 122 bounds: the label ends at y = 20, so top = 32, image height =
    // 122 - 32 - 12 = 78, width = 138.7 and x = 35.7.
    const double imageWidth = imageHeight * 16 / 9;
    const Rect imageFrame((width - imageWidth) / 2, top, imageWidth, imageHeight);
    titlecardImageView->setFrame(imageFrame);
    // The button covers exactly the thumbnail, so only taps on the image run the selection block.
    overlayButton->setFrame(imageFrame);
}

void CHNextVideoPreviewView::setTitlecardImageUrl(const std::string& url) {
    m_titlecardImageUrl = url;
    host::vendor::ImageLoader::shared().load(titlecardImageView, url, host::ui::Image::imageNamed("titlecard_placeholder"),
                                             false, nullptr);
}

void CHNextVideoPreviewView::setSecondsLeft(int seconds) {
    // A repeated value is skipped only when the label already has text; an empty label, left by a
    // failed earlier build, is built again.
    if (seconds == m_secondsLeft && !nextVideoLabel->text().empty()) return;
    m_secondsLeft = seconds;
    setLabelTextForSecondsLeft(seconds);
}

void CHNextVideoPreviewView::setLabelTextForSecondsLeft(int seconds) {
    const std::string number = std::to_string(static_cast<long>(seconds));
    // The singular key is used for exactly 1 and the plural key for every other value, including 0
    // and negatives.
    std::string text = CHLocalizedString(seconds == 1 ? "videoplayer_next_video_playing_in_infotext_second"
                                                      : "videoplayer_next_video_playing_in_infotext_seconds");
    // Replaces every "<n>". The search resumes after the inserted number, so the loop always moves
    // forward.
    for (size_t at = 0; (at = text.find("<n>", at)) != std::string::npos; at += number.size()) {
        text.replace(at, 3, number);
    }
    // The first occurrence of the number marks the run to highlight; if the text does not contain
    // it, the label keeps its previous text.
    const size_t at = text.find(number);
    if (at == std::string::npos) return;
    const host::ui::Font font = nextVideoLabel->font();
    const Color color = nextVideoLabel->textColor();
    host::ui::AttributedString runs;
    // E.g. "A <n> B" with 12 yields the runs "A ", a bold red "12" and " B"; an empty leading or
    // trailing part gets no run.
    if (at > 0) runs.push_back({text.substr(0, at), font, color, std::nullopt});
    runs.push_back({number, host::ui::Font::fontWithName("OpenSans-Bold", font.pointSize), RED, std::nullopt});
    if (at + number.size() < text.size()) runs.push_back({text.substr(at + number.size()), font, color, std::nullopt});
    nextVideoLabel->setAttributedText(std::move(runs));
}

void CHNextVideoPreviewView::didTapOverlayButton() {
    if (m_selectedBlock) m_selectedBlock();
}
