#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/base/RunLoop.h"
#include "host/ui/Control.h"
#include "host/ui/Image.h"
#include "host/ui/ViewController.h"
#include "promo/ChannelPromoOverlay.h"
#include "promo/PromoViewParams.h"

// The channel-promotion overlay on the platform: the controller, its view and the image loader.
// Main thread only; image downloads run on host/net and come back on the main queue.

// The converted parameters of the overlay or of one element. Unset properties are none.
struct ChannelPromoViewParams {
    std::optional<host::ui::Rect> rect;        // points
    std::optional<host::ui::Rect> rectPressed; // points
    float durationInSeconds = 0;
    std::optional<std::string> type;
    std::optional<std::string> name;
    std::optional<std::string> animationType;
    std::optional<std::string> animationFromDirection;
    std::optional<std::string> imageUrl;
    std::optional<std::string> actionUrl;
};

// What the view reports to its controller.
class ChannelPromoViewDelegate {
public:
    virtual ~ChannelPromoViewDelegate() = default;
    virtual void promoViewDidShown(const std::optional<std::string>& name) = 0;
    virtual void promoViewClicked(const std::optional<std::string>& name) = 0;
    virtual void promoViewDidClose() = 0;
    virtual void sentPromoLogEvent(const std::string& name, const std::string& action) = 0;
};

// What an image loader reports to the view.
class ChannelPromoImageDelegate {
public:
    virtual ~ChannelPromoImageDelegate() = default;
    virtual void promoImageDidLoaded(const std::string& name) = 0;
};

// Loads one element's image and sets it as its button's background. Reports only an image that
// decodes; a failed, empty, oversized or undecodable download leaves the button empty.
class ChannelPromoImage : public std::enable_shared_from_this<ChannelPromoImage> {
public:
    // A download waits this long for the server before it fails.
    static constexpr double TIMEOUT_SECONDS = 10.0;
    // A body beyond this size is dropped, so a server cannot exhaust memory.
    static constexpr size_t MAX_BODY_BYTES = 16 * 1024 * 1024;

    // Starts loading `url` for the element `name` shown by `container`.
    static std::shared_ptr<ChannelPromoImage> initWithUrl(const std::string& url, const std::string& name,
                                                          const std::shared_ptr<host::ui::View>& container);
    ~ChannelPromoImage();

    void setDelegate(ChannelPromoImageDelegate* delegate) { m_delegate = delegate; }
    ChannelPromoImageDelegate* delegate() const { return m_delegate; }
    const std::shared_ptr<const host::ui::Image>& image() const { return m_image; }
    const std::string& elementName() const { return m_elementName; }
    void cleanupImageData() { m_imageData.clear(); }

    // Shortens the download time-out; 0 restores TIMEOUT_SECONDS.
    static void setTimeoutSecondsForTesting(double seconds);
    // Downloads started whose outcome has not yet been handled on the main queue (or dropped with
    // it). Any thread.
    static size_t downloadsInFlightForTesting();

private:
    ChannelPromoImage(std::string name, std::weak_ptr<host::ui::View> container)
        : m_elementName(std::move(name)), m_imageContainer(std::move(container)) {}
    void start(const std::string& url);
    // On the main queue, with the body or none after a failure.
    void finished(std::optional<std::string> body);

    ChannelPromoImageDelegate* m_delegate = nullptr; // not owned
    std::string m_imageData;
    std::shared_ptr<const host::ui::Image> m_image;
    std::string m_elementName;
    std::weak_ptr<host::ui::View> m_imageContainer;
};

// The overlay's view: a clear background control over its whole area (a tap there closes the
// overlay) holding the content view, which holds one button per element.
class ChannelPromoUIView : public host::ui::View, public ChannelPromoImageDelegate {
public:
    static std::shared_ptr<ChannelPromoUIView> initWithParams(const std::shared_ptr<ChannelPromoViewParams>& params);
    ~ChannelPromoUIView() override;
    std::string className() const override { return "ChannelPromoUIView"; }

    void setDelegate(ChannelPromoViewDelegate* delegate) { m_delegate = delegate; }
    ChannelPromoViewDelegate* delegate() const { return m_delegate; }

    // Adds (or replaces, by name) an element; nothing without parameters or an image URL.
    void addPromoSubview(const std::shared_ptr<ChannelPromoViewParams>& params);
    std::shared_ptr<host::ui::View> hitTest(host::ui::Point point) override;
    void promoImageDidLoaded(const std::string& name) override;

    const std::shared_ptr<host::ui::Control>& backgroundView() const { return m_backgroundView; }
    const std::shared_ptr<host::ui::View>& promoContentView() const { return m_promoContentView; }
    float durationInSeconds() const { return m_durationInSeconds; }
    const std::map<std::string, std::shared_ptr<host::ui::Button>>& elementDictionary() const {
        return m_elementDictionary;
    }
    const std::map<std::string, std::shared_ptr<ChannelPromoViewParams>>& elementParamsDictionary() const {
        return m_elementParamsDictionary;
    }
    const std::map<std::string, std::shared_ptr<host::base::Timer>>& elementTimerDictionary() const {
        return m_elementTimerDictionary;
    }
    const std::map<std::string, std::shared_ptr<ChannelPromoImage>>& elementImageDictionary() const {
        return m_elementImageDictionary;
    }

private:
    explicit ChannelPromoUIView(const host::ui::Rect& frame) : host::ui::View(frame) {}
    void createPromoContentView();
    std::shared_ptr<host::ui::Button> createButtonFromUrl(const std::string& url, const std::string& name);
    void animateViewWillAppear(const std::string& name, const std::optional<std::string>& type,
                               const std::optional<std::string>& direction);
    void animateViewWillDismiss(const std::string& name, const std::optional<std::string>& type,
                                const std::optional<std::string>& direction, std::function<void()> dimissView);
    // `frame` moved off the content view's side named by `direction`.
    host::ui::Rect offscreenFrame(const host::ui::Rect& frame, const std::optional<std::string>& direction) const;
    void startTimer(const std::string& name);
    void cancelTimer(const std::string& name);
    void cancelAllTimers();
    void onTimeout(const std::string& name);
    void controlClicked(host::ui::Control& sender);
    void controlTouchDown(host::ui::Control& sender);
    void controlTouchUp(host::ui::Control& sender);
    // The name under which `sender` is stored, or none.
    std::optional<std::string> elementOf(const host::ui::Control& sender) const;
    std::weak_ptr<ChannelPromoUIView> weakSelf();

    ChannelPromoViewDelegate* m_delegate = nullptr; // the controller; not owned
    std::shared_ptr<host::ui::Control> m_backgroundView;
    std::shared_ptr<host::ui::View> m_promoContentView;
    float m_durationInSeconds = 0;
    std::map<std::string, std::shared_ptr<host::ui::Button>> m_elementDictionary;
    std::map<std::string, std::shared_ptr<ChannelPromoViewParams>> m_elementParamsDictionary;
    std::map<std::string, std::shared_ptr<host::base::Timer>> m_elementTimerDictionary;
    std::map<std::string, std::shared_ptr<ChannelPromoImage>> m_elementImageDictionary;
};

// The overlay's controller: converts the caller's records and forwards the view's reports to its
// delegate.
class ChannelPromoViewController : public ChannelPromoOverlay,
                                   public host::ui::ViewController,
                                   public ChannelPromoViewDelegate {
public:
    explicit ChannelPromoViewController(const PromoViewParams& params);
    ~ChannelPromoViewController() override;
    std::string className() const override { return "ChannelPromoViewController"; }

    void loadView() override;
    void addPromoElement(const PromoViewParams& params) override;
    static std::shared_ptr<ChannelPromoViewParams> convertPromoViewParams(const PromoViewParams* params);

    ChannelPromoViewControllerDelegate* delegate() const override { return m_delegate; }
    void setDelegate(ChannelPromoViewControllerDelegate* delegate) override { m_delegate = delegate; }

    void promoViewDidShown(const std::optional<std::string>& name) override;
    void promoViewClicked(const std::optional<std::string>& name) override;
    void promoViewDidClose() override;
    void sentPromoLogEvent(const std::string& name, const std::string& action) override;

private:
    std::shared_ptr<ChannelPromoViewParams> m_params;
    ChannelPromoViewControllerDelegate* m_delegate = nullptr; // not owned
};

// The screen in pixels, as the overlay measures it: the main screen's bounds turned to the
// interface orientation, times its scale, rounded.
int screenWidthInPixels();
int screenHeightInPixels();
