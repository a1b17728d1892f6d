#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/base/Color.h"
#include "host/base/ThreadAnnotations.h"
#include "host/ui/Control.h"
#include "host/ui/GestureRecognizer.h"
#include "host/ui/Label.h"
#include "host/ui/Pickers.h"
#include "host/ui/ViewController.h"

// The age and gender query: a small dialog asking for a date of birth and, at 13 or more, a
// gender; and the delegate that stores the answer and reports it to analytics.
namespace kcs::identity {

// Gets the dialog's answer. Main thread only.
class SAgeQueryControllerDelegate {
public:
    virtual ~SAgeQueryControllerDelegate() = default;
    virtual void onCancelled() = 0;
    // `dateOfBirth` is "YYYY-MM-DD"; `gender` 0 none, 1 male, 2 female.
    virtual void onCompletedWithAge(int age, const std::string& dateOfBirth, int gender) = 0;
};

// The delegate of the application: at 13 or more it stores "dob" and "gender" in the registry's
// "id" object, then logs "dob_gender_result" and calls back; a cancel logs "dob_gender_cancel".
// Main thread only.
class SAgeQueryDelegate : public SAgeQueryControllerDelegate {
public:
    using CompletedCallback = std::function<void(int age, const std::string& dateOfBirth, const std::string& gender)>;
    using CancelledCallback = std::function<void()>;

    // initWithCompletedCallback:andCancelledCallback:. Either callback may be empty.
    SAgeQueryDelegate(CompletedCallback onCompleted, CancelledCallback onCancelled)
        : m_onCompleted(std::move(onCompleted)), m_onCancelled(std::move(onCancelled)) {}

    void onCompletedWithAge(int age, const std::string& dateOfBirth, int gender) override;
    void onCancelled() override;

private:
    CompletedCallback m_onCompleted;
    CancelledCallback m_onCancelled;
};

// The dialog's root view: calls its handler after every layout pass.
class SBaseView : public host::ui::View {
public:
    explicit SBaseView(std::function<void()> handler) : m_handler(std::move(handler)) {}
    std::string className() const override { return "SBaseView"; }
    void layoutSubviews() override;

private:
    std::function<void()> m_handler;
};

// The gender row: a title and the male and female radio buttons.
class SGenderView : public host::ui::View {
public:
    using Handler = std::function<void(int gender)>;

    static std::shared_ptr<SGenderView> initWithGenderChangedHandler(Handler handler);
    std::string className() const override { return "SGenderView"; }

    int gender() const { return m_gender; }
    void setTextColor(host::ui::Color color);
    // Sizes the labels to their text and returns the width of the row's items with their gaps.
    float computeSize();
    void layoutSubviews() override;

    const std::shared_ptr<host::ui::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<host::ui::Button>& maleButton() const { return m_maleButton; }
    const std::shared_ptr<host::ui::Button>& femaleButton() const { return m_femaleButton; }

private:
    std::shared_ptr<host::ui::Button> createGenderButton(const std::string& title);
    void buttonTapped(host::ui::Control& sender);

    std::shared_ptr<host::ui::Label> m_titleLabel;
    std::shared_ptr<host::ui::Button> m_maleButton;
    std::shared_ptr<host::ui::Button> m_femaleButton;
    float m_spacing = 0;
    int m_gender = 0;
    Handler m_handler;
};

// An underlined link: highlighted while touched; a touch that ends inside opens its address.
class SLinkLabel : public host::ui::Label {
public:
    // initWithURL:.
    explicit SLinkLabel(std::string url);
    std::string className() const override { return "SLinkLabel"; }

    const std::string& url() const { return m_url; }
    void setHighlightColor(host::ui::Color color) { m_highlightColor = color; }
    host::ui::Color highlightColor() const { return m_highlightColor; }

    void touchesBegan(const host::ui::Touches& touches) override;
    void touchesMoved(const host::ui::Touches& touches) override;
    void touchesEnded(const host::ui::Touches& touches) override;
    void touchesCancelled(const host::ui::Touches& touches) override;
    void drawRect(host::ui::Canvas& canvas, const host::ui::Rect& rect) override;

private:
    std::string m_url;
    host::ui::Color m_color{1, 1, 1, 1};
    host::ui::Color m_highlightColor{1, 0, 0, 1};
};

// The dialog. Create it with `create`, give it a delegate (not kept) and call `present`; the
// owner keeps it while shown and calls `cleanUpThreadSafe` when dropping it. Main thread only,
// except `cleanUpThreadSafe`.
class SAgeQueryController : public host::ui::ViewController,
                            public host::ui::PickerViewDataSource,
                            public host::ui::PickerViewDelegate,
                            public host::ui::GestureRecognizerDelegate {
public:
    // The layout sizes, in points: the phone's, times 1.5 on a pad (see `create`).
    struct LayoutSizes {
        double textFontSize = 12;
        double doneFontSize = 18;
        double genderRowHeight = 22;
        double genderGap = 10;
        double genderTitleInset = 8;
        double genderContentInset = 10;
        double dateTitleInsetRight = 20;
        double closeSide = 30;
        double closeMargin = 6;
        double titleTop = 114;
        double titleHeight = 34;
        double dateGap = 6;
        double dateToGenderGap = 8;
        double genderToDoneGap = 10;
        double doneToTermsGap = 10;
        double termsToPrivacyGap = 6;
    };
    // A picker's height; its width follows its button.
    static constexpr double PICKER_HEIGHT = 150;
    // The dimming fades in and out over this time.
    static constexpr double FADE_SECONDS = 0.3;

    // init: builds every control. The first controller of the process scales the layout sizes
    // for a pad, once.
    static std::shared_ptr<SAgeQueryController> create();
    static const LayoutSizes& layoutSizes();
    static void resetLayoutSizesForTesting();
    ~SAgeQueryController() override;

    std::string className() const override { return "SAgeQueryController"; }
    void loadView() override;

    // Shows the dialog over the root controller's view in a fading dimming view.
    void present();
    // Fades the dimming view out and removes it.
    void dismiss();
    // Any thread. Later, on the main queue: a dimming view still on screen is removed, with a
    // warning on the platform log. Holds nothing of the controller.
    void cleanUpThreadSafe();

    void setDelegate(std::weak_ptr<SAgeQueryControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    void setCancellable(bool cancellable);
    // Replaces the title unless `text` is null or empty.
    void setTitleText(const char* text);
    void setTextColor(host::ui::Color color);
    void setButtonTextColor(host::ui::Color color);
    void setHighlightColor(host::ui::Color color);
    void setRequiresGender(bool requiresGender);

    static std::shared_ptr<host::ui::ViewController> getRootViewController();
    uint32_t supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    bool prefersStatusBarHidden() const override { return true; }

    // Pickers.
    int numberOfComponentsInPickerView(host::ui::PickerView& picker) override;
    int numberOfRowsInComponent(host::ui::PickerView& picker, int component) override;
    std::optional<std::string> titleForRow(host::ui::PickerView& picker, int row, int component) override;
    // A label in the dialog's text font with the row's title; `reusingView` when it is a label.
    std::shared_ptr<host::ui::View> viewForRow(host::ui::PickerView& picker, int row, int component,
                                               std::shared_ptr<host::ui::View> reusingView) override;
    void didSelectRow(host::ui::PickerView& picker, int row, int component) override;

    // The tap recogniser: touches only while a picker is shown; works with the others.
    bool gestureRecognizerShouldReceiveTouch(host::ui::GestureRecognizer& recognizer, const host::ui::Touch& touch) override;
    bool gestureRecognizerShouldBegin(host::ui::GestureRecognizer& recognizer) override;
    bool shouldRecognizeSimultaneouslyWith(host::ui::GestureRecognizer& recognizer,
                                           host::ui::GestureRecognizer& other) override;

    static bool validateBirthday(int day, int month, int year);
    static int ageFromBirthday(int day, int month, int year);

    // The controls, for the host's tests.
    const std::shared_ptr<host::ui::ImageView>& background() const { return m_background; }
    const std::shared_ptr<host::ui::Label>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<host::ui::Button>& dayButton() const { return m_dayButton; }
    const std::shared_ptr<host::ui::Button>& monthButton() const { return m_monthButton; }
    const std::shared_ptr<host::ui::Button>& yearButton() const { return m_yearButton; }
    const std::shared_ptr<host::ui::PickerView>& dayPicker() const { return m_dayPicker; }
    const std::shared_ptr<host::ui::PickerView>& monthPicker() const { return m_monthPicker; }
    const std::shared_ptr<host::ui::PickerView>& yearPicker() const { return m_yearPicker; }
    const std::shared_ptr<SGenderView>& genderView() const { return m_genderView; }
    const std::shared_ptr<host::ui::Button>& doneButton() const { return m_doneButton; }
    const std::shared_ptr<SLinkLabel>& tosLabel() const { return m_tosLabel; }
    const std::shared_ptr<SLinkLabel>& ppLabel() const { return m_ppLabel; }
    const std::shared_ptr<host::ui::Button>& closeButton() const { return m_closeButton; }
    const std::shared_ptr<host::ui::TapGestureRecognizer>& tapRecognizer() const { return m_tapRecognizer; }
    int currentYear() const { return m_currentYear; }

    // The done button's disabled image: `image` tinted grey 0.5 (multiply, then destination-in);
    // `image` itself when no image context can be made.
    static std::shared_ptr<const host::ui::Image> tintedImage(const std::shared_ptr<const host::ui::Image>& image);

private:
    struct Dob {
        int day = 0;
        int month = 0;
        int year = 0;
    };

    SAgeQueryController() = default;
    void init();
    std::shared_ptr<host::ui::Button> makeDateButton(const std::string& title);
    std::shared_ptr<host::ui::PickerView> createStyledPicker();
    void buttonTapped(host::ui::Control& sender);
    void togglePicker(host::ui::PickerView& picker, host::ui::Button& button);
    void setPickerDependentsEnabled();
    void onGenderChanged(int gender);
    void doneButtonTapped();
    void closeButtonTapped();
    void handleTap();
    void doLayout();
    bool anyPickerShown() const;

    std::shared_ptr<host::ui::ImageView> m_background;
    std::shared_ptr<host::ui::Label> m_titleLabel;
    std::shared_ptr<host::ui::Button> m_dayButton, m_monthButton, m_yearButton;
    std::shared_ptr<host::ui::PickerView> m_dayPicker, m_monthPicker, m_yearPicker;
    std::vector<std::string> m_monthArray;
    int m_currentYear = 0;
    Dob m_dob;
    std::shared_ptr<SGenderView> m_genderView;
    std::shared_ptr<host::ui::Button> m_doneButton;
    std::shared_ptr<SLinkLabel> m_tosLabel, m_ppLabel;
    std::shared_ptr<host::ui::Button> m_closeButton;
    std::shared_ptr<host::ui::TapGestureRecognizer> m_tapRecognizer;
    std::weak_ptr<SAgeQueryControllerDelegate> m_delegate;
    bool m_requiresGender = false;

    host::base::Mutex m_dimmingMutex;
    std::weak_ptr<host::ui::View> m_dimmingView TESSEL_GUARDED_BY(m_dimmingMutex);
};

} // namespace kcs::identity
