/*
 * Shows a transparent overlay on which named promotion elements appear as image buttons, tracked
 * by name in four maps: buttons, params, images and timers. addPromoSubview adds a button whose
 * image is fetched from its URL. When the image reports loaded, the element animates in and is
 * reported to the delegate, and it may start a dismiss timer whose onTimeout animates it out and
 * removes it. Any tap ends in controlClicked, which cancels all timers, may open a tapped
 * element's action URL, and reports to the delegate. Adding elements needs the view owned by a
 * shared_ptr, as handlers capture weak pointers from shared_from_this.
 */
#include <algorithm>

#include "ChannelPromo.h"
#include "host/base/Bundle.h"
#include "host/base/PlatformLog.h"
#include "host/ui/Application.h"
#include "host/ui/Label.h"

using host::base::platformLog;
using host::ui::Control;
using host::ui::Rect;

namespace {

// Durations of the appear and dismiss animations in seconds: a slide takes 0.5 s and a fade 1 s,
// each way.
constexpr double SLIDE_SECONDS = 0.5;
constexpr double FADE_SECONDS = 1.0;

// Whether a tapped element may open `url`: web pages and the application's own schemes only, so a
// promotion cannot send a child into another application.
bool mayOpen(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "http" || scheme == "https") return true;
    // Each URL type of the main bundle lists its schemes, and both sides are lowered, so the match
    // ignores case.
    for (const auto& schemes : host::base::Bundle::mainBundle()->urlTypeSchemes()) {
        for (std::string own : schemes) {
            std::transform(own.begin(), own.end(), own.begin(), [](unsigned char c) { return std::tolower(c); });
            if (own == scheme) return true;
        }
    }
    return false;
}

} // namespace

std::shared_ptr<ChannelPromoUIView> ChannelPromoUIView::initWithParams(
    const std::shared_ptr<ChannelPromoViewParams>& params) {
    // Without params or a rect the overlay gets a default Rect as its frame.
    const Rect frame = params && params->rect ? *params->rect : Rect();
    std::shared_ptr<ChannelPromoUIView> view(new ChannelPromoUIView(frame));
    // The background control covers the whole view and is transparent. A tap on it reaches
    // controlClicked with a sender that is no element, so it only reports close.
    view->m_backgroundView = std::make_shared<Control>(view->bounds());
    view->m_backgroundView->setBackgroundColor(host::ui::Color{0, 0, 0, 0});
    // The handler keeps only a weak pointer, so the control's target does not keep its parent view
    // alive, and a tap after the view is gone is ignored.
    std::weak_ptr<ChannelPromoUIView> weak = view;
    view->m_backgroundView->addTarget(
        [weak](Control& sender) {
            if (auto self = weak.lock()) self->controlClicked(sender);
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    view->addSubview(view->m_backgroundView);
    view->createPromoContentView();
    return view;
}

ChannelPromoUIView::~ChannelPromoUIView() {
    platformLog("ChannelPromoUIView - dealloc");
    cancelAllTimers();
    // Images were given this view as a raw delegate pointer in createButtonFromUrl. Clearing it
    // keeps a download that finishes later from holding a pointer to the destroyed view.
    for (auto& [name, image] : m_elementImageDictionary) image->setDelegate(nullptr);
}

std::weak_ptr<ChannelPromoUIView> ChannelPromoUIView::weakSelf() {
    // Requires the view to be owned by a shared_ptr already, as initWithParams arranges. The cast
    // restores the derived type from the base's shared_from_this.
    return std::static_pointer_cast<ChannelPromoUIView>(shared_from_this());
}

void ChannelPromoUIView::createPromoContentView() {
    m_promoContentView = std::make_shared<host::ui::View>(m_backgroundView->bounds());
    m_promoContentView->setBackgroundColor(host::ui::Color{0, 0, 0, 0});
    m_backgroundView->addSubview(m_promoContentView);
}

void ChannelPromoUIView::addPromoSubview(const std::shared_ptr<ChannelPromoViewParams>& params) {
    // An element without an image URL is ignored. An absent name is stored under the empty string,
    // so two unnamed elements replace each other.
    if (!params || !params->imageUrl) return;
    const std::string name = params->name.value_or("");
    auto old = m_elementDictionary.find(name);
    // Re-adding a name replaces the element: the old button leaves the screen and its timer is
    // cancelled before the maps are overwritten.
    if (old != m_elementDictionary.end()) {
        old->second->removeFromSuperview();
        cancelTimer(name);
    }
    auto button = createButtonFromUrl(*params->imageUrl, name);
    m_elementDictionary[name] = button;
    m_elementParamsDictionary[name] = params;
    button->setFrame(params->rect.value_or(Rect()));
    m_promoContentView->addSubview(button);
}

std::shared_ptr<host::ui::Button> ChannelPromoUIView::createButtonFromUrl(const std::string& url,
                                                                          const std::string& name) {
    auto button = std::make_shared<host::ui::Button>(host::ui::ButtonType::CUSTOM);
    // All three handlers hold weak pointers, so a button kept alive elsewhere cannot keep this
    // view alive or call into it after it is freed.
    auto weak = weakSelf();
    button->addTarget(
        [weak](Control& sender) {
            if (auto self = weak.lock()) self->controlClicked(sender);
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE);
    button->addTarget(
        [weak](Control& sender) {
            if (auto self = weak.lock()) self->controlTouchDown(sender);
        },
        host::ui::CONTROL_EVENT_TOUCH_DOWN);
    // Both touch-up events restore the resting frame, so the pressed frame is undone even when the
    // finger leaves the button.
    button->addTarget(
        [weak](Control& sender) {
            if (auto self = weak.lock()) self->controlTouchUp(sender);
        },
        host::ui::CONTROL_EVENT_TOUCH_UP_INSIDE | host::ui::CONTROL_EVENT_TOUCH_UP_OUTSIDE);
    auto image = ChannelPromoImage::initWithUrl(url, name, button);
    // The view is registered as a raw pointer, which the destructor clears. Loads come back
    // through promoImageDidLoaded under this name.
    image->setDelegate(this);
    m_elementImageDictionary[name] = image;
    return button;
}

std::shared_ptr<host::ui::View> ChannelPromoUIView::hitTest(host::ui::Point point) {
    // A hit on the content view or on any ImageView is answered with the background control, so a
    // tap on empty overlay space reaches the close handler. Button hits pass through unchanged.
    auto hit = host::ui::View::hitTest(point);
    if (hit && (dynamic_cast<host::ui::ImageView*>(hit.get()) || hit == m_promoContentView)) return m_backgroundView;
    return hit;
}

void ChannelPromoUIView::promoImageDidLoaded(const std::string& name) {
    // Reports for names no longer in the params map are ignored.
    auto found = m_elementParamsDictionary.find(name);
    if (found == m_elementParamsDictionary.end()) return;
    const auto params = found->second;
    // Only a positive duration starts a dismiss timer. m_durationInSeconds carries the value into
    // startTimer, so it must be set right before the call.
    if (params->durationInSeconds > 0) {
        m_durationInSeconds = params->durationInSeconds;
        startTimer(name);
    }
    animateViewWillAppear(name, params->animationType, params->animationFromDirection);
    if (m_delegate) m_delegate->promoViewDidShown(name);
}

Rect ChannelPromoUIView::offscreenFrame(const Rect& frame, const std::optional<std::string>& direction) const {
    // The frame is pushed a full content-view length past the named edge, and its other coordinate
    // is kept. Example: content (0,0,667,375) with "left" gives x = -667. An unknown or absent
    // direction returns the frame unchanged.
    const Rect content = m_promoContentView->frame();
    Rect moved = frame;
    const std::string side = direction.value_or("");
    if (side == "top") {
        moved.origin.y = content.origin.y - content.size.height;
    } else if (side == "left") {
        moved.origin.x = content.origin.x - content.size.width;
    } else if (side == "bottom") {
        moved.origin.y = content.origin.y + content.size.height;
    } else if (side == "right") {
        moved.origin.x = content.origin.x + content.size.width;
    }
    return moved;
}

void ChannelPromoUIView::animateViewWillAppear(const std::string& name, const std::optional<std::string>& type,
                                               const std::optional<std::string>& direction) {
    auto found = m_elementDictionary.find(name);
    if (found == m_elementDictionary.end()) return;
    std::shared_ptr<host::ui::View> element = found->second;
    // A slide first jumps to the off-screen frame, then animates back to the saved frame, and a
    // fade starts transparent. Any other or absent type shows the element in place at once.
    if (type == "slide") {
        const Rect frame = element->frame();
        element->setFrame(offscreenFrame(frame, direction));
        host::ui::View::animateWithDuration(SLIDE_SECONDS, 0, 0, [element, frame] { element->setFrame(frame); },
                                            nullptr);
    } else if (type == "fade") {
        element->setAlpha(0);
        host::ui::View::animateWithDuration(FADE_SECONDS, [element] { element->setAlpha(1); });
    }
}

void ChannelPromoUIView::animateViewWillDismiss(const std::string& name, const std::optional<std::string>& type,
                                                const std::optional<std::string>& direction,
                                                std::function<void()> dimissView) {
    auto found = m_elementDictionary.find(name);
    if (found == m_elementDictionary.end()) return;
    std::shared_ptr<host::ui::View> element = found->second;
    // dimissView runs only in an animation's completion. For a type other than slide or fade it
    // never runs, and the element stays on screen.
    if (type == "slide") {
        const Rect target = offscreenFrame(element->frame(), direction);
        host::ui::View::animateWithDuration(
            SLIDE_SECONDS, 0, 0, [element, target] { element->setFrame(target); },
            [dimissView](bool) { dimissView(); });
    } else if (type == "fade") {
        element->setAlpha(1);
        host::ui::View::animateWithDuration(
            FADE_SECONDS, [element] { element->setAlpha(0); }, [dimissView](bool) { dimissView(); });
    }
}

void ChannelPromoUIView::startTimer(const std::string& name) {
    // Cancelling first keeps at most one timer per name. The timer's lambda holds a weak pointer,
    // so a pending timer does not keep the view alive.
    cancelTimer(name);
    auto weak = weakSelf();
    m_elementTimerDictionary[name] = host::base::Timer::scheduledTimer(
        m_durationInSeconds, false, [weak, name](host::base::Timer&) {
            if (auto self = weak.lock()) self->onTimeout(name);
        });
}

void ChannelPromoUIView::cancelTimer(const std::string& name) {
    platformLog("ChannelPromoUIView - cancelTimer");
    auto found = m_elementTimerDictionary.find(name);
    if (found == m_elementTimerDictionary.end()) return;
    found->second->invalidate();
    m_elementTimerDictionary.erase(found);
}

void ChannelPromoUIView::cancelAllTimers() {
    platformLog("ChannelPromoUIView - cancelAllTimers");
    for (auto& [name, timer] : m_elementTimerDictionary) timer->invalidate();
    m_elementTimerDictionary.clear();
}

void ChannelPromoUIView::onTimeout(const std::string& name) {
    platformLog("ChannelPromoUIView - on time out");
    auto params = m_elementParamsDictionary.find(name);
    auto element = m_elementDictionary.find(name);
    // Both the params and the button must still exist. The dismiss completion holds the button
    // weakly, so a button freed in the meantime is skipped.
    if (params != m_elementParamsDictionary.end() && element != m_elementDictionary.end()) {
        std::weak_ptr<host::ui::View> button = element->second;
        animateViewWillDismiss(name, params->second->animationType, params->second->animationFromDirection, [button] {
            if (auto view = button.lock()) view->removeFromSuperview();
        });
    }
    // Dropping the fired timer leaves elementTimerDictionary empty once every timer has run.
    cancelTimer(name);
}

std::optional<std::string> ChannelPromoUIView::elementOf(const Control& sender) const {
    // Matches by identity. The background control is never in the map, so taps on it get no name.
    for (const auto& [name, button] : m_elementDictionary) {
        if (button.get() == &sender) return name;
    }
    return std::nullopt;
}

void ChannelPromoUIView::controlTouchDown(Control& sender) {
    platformLog("ChannelPromoUIView - control touch down ");
    if (auto name = elementOf(sender)) {
        // The pressed rect is used while the finger is down, and controlTouchUp restores rect. An
        // absent rect gives a default Rect.
        sender.setFrame(m_elementParamsDictionary[*name]->rectPressed.value_or(Rect()));
    }
}

void ChannelPromoUIView::controlTouchUp(Control& sender) {
    platformLog("ChannelPromoUIView - control touch up ");
    if (auto name = elementOf(sender)) sender.setFrame(m_elementParamsDictionary[*name]->rect.value_or(Rect()));
}

void ChannelPromoUIView::controlClicked(Control& sender) {
    platformLog("ChannelPromoUIView - control clicked");
    // Reports below may remove and release this view: hold it until the end.
    auto self = shared_from_this();
    // Timers are cancelled first so no dismissal starts while the overlay closes.
    cancelAllTimers();
    if (auto name = elementOf(sender)) {
        const auto params = m_elementParamsDictionary[*name];
        const std::string url = params->actionUrl.value_or("");
        // An absent action URL becomes "", which mayOpen refuses, so nothing opens.
        if (mayOpen(url)) {
            host::ui::Application::sharedApplication().openURL(url);
        } else {
            platformLog("ChannelPromoUIView - refused to open a URL of another scheme");
        }
        // m_delegate is checked before each report because an earlier report may destroy the
        // controller, and its destructor clears this delegate.
        if (m_delegate) m_delegate->sentPromoLogEvent(params->name.value_or(""), url);
        if (m_delegate) m_delegate->promoViewClicked(*name);
        if (m_delegate) m_delegate->promoViewDidClose();
        return;
    }
    if (m_delegate) m_delegate->promoViewDidClose();
}
