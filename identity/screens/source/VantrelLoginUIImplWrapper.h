#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "AccountFormViews.h"
#include "AccountMessageViews.h"
#include "host/base/RunLoop.h"
#include "host/ui/GestureRecognizer.h"

namespace kcs::identity {

// What a navigation button or link reports.
enum VantrelViewEvent : int32_t {
    TopLeftButton = 0,
    TopRightButton = 1,
    BottomRightButton = 2,
    RegisterLink = 3,
    ForgotPasswordLink = 6,
};

// The host's side of the account screens: every decision the user makes arrives here, on the main
// thread; the listener answers through the controller's show and error operations and may do so
// (or drop the controller) from inside a report. Strings are valid only during the call. The
// password reaches the host only through onSignIn, onRegister and onValidatePassword.
class VantrelViewEventListener {
public:
    virtual void onViewEvent(int32_t event) = 0;
    virtual void onSignIn(const std::string& email, const std::string& password) = 0;
    // Reserved; the screens never call it.
    virtual void onReserved() {}
    virtual void onRegister(const std::string& email, const std::string& password, int32_t day, int32_t month,
                            int32_t year, const std::string& gender) = 0;
    virtual void onRequestNewPassword(const std::string& email) = 0;
    virtual void onValidatePassword(const std::string& password) = 0;
    virtual void onValidateEmail(const std::string& email) = 0;

protected:
    ~VantrelViewEventListener() = default;
};

// Drives the account screens: shows one view at a time over the first window on a backdrop, runs
// the local checks, remembers what was typed and shows errors at the fields. Main thread only.
class VantrelLoginUIImplWrapper : public std::enable_shared_from_this<VantrelLoginUIImplWrapper>,
                                  public host::ui::GestureRecognizerDelegate {
public:
    // A field's validation report comes this long after its last change.
    static constexpr double VALIDATION_DELAY_SECONDS = 2.0;
    // A focused form moves up by this much over the keyboard, in this time.
    static constexpr double LIFT_POINTS = 50;
    static constexpr double LIFT_SECONDS = 0.3;
    // The shortest password registration accepts, in UTF-8 bytes.
    static constexpr size_t MINIMUM_PASSWORD_BYTES = 8;

    // init: makes the backdrop.
    static std::shared_ptr<VantrelLoginUIImplWrapper> create();
    ~VantrelLoginUIImplWrapper() override;
    VantrelLoginUIImplWrapper(const VantrelLoginUIImplWrapper&) = delete;
    VantrelLoginUIImplWrapper& operator=(const VantrelLoginUIImplWrapper&) = delete;

    // Not owned; a listener that is gone counts as none.
    void setVantrelViewEventListener(std::weak_ptr<VantrelViewEventListener> listener) { m_listener = std::move(listener); }

    void showVantrelView(const std::shared_ptr<host::ui::View>& view);
    void hideView();
    void showSignInView();
    void showRegisterView1();
    void showRegisterView2();
    void showForgotPasswordView();
    void showTutorialView(int page);
    void showProgressView();
    void hideProgressView();
    void showPasswordResetSuccessView();
    void showAccountNotVerifiedView();
    void showNetworkFailureView();
    void showRegisterAccountSuccessView();
    void showRegistrationFailureView();

    // Errors, from the listener.
    void showEmailError(int32_t kind);
    void showPasswordError();
    void showPasswordErrorIconAndMessage(bool show);
    void showInvalidDayError();

    // Actions of the views' controls.
    void signInAction();
    void registerAction();
    void continueAction();
    void requestNewPasswordAction();
    void genderMaleSelectedAction();
    void genderFemaleSelectedAction();
    void showRegisterViewAction();
    void forgotPasswordAction();
    void topLeftButtonAction();
    void topRightButtonAction();
    void bottomRightButtonAction();
    void checkEmailValidity(host::ui::TextField& sender);
    void checkPasswordValidity(host::ui::TextField& sender);
    void startAnimateSignInView();
    void endAnimateSignInView();

    bool gestureRecognizerShouldReceiveTouch(host::ui::GestureRecognizer& recognizer, const host::ui::Touch& touch) override;

    // State, for the host's tests.
    const std::shared_ptr<host::ui::View>& vantrelView() const { return m_vantrelView; }
    const std::shared_ptr<host::ui::View>& background() const { return m_background; }
    std::shared_ptr<SSignInView> signInView() const { return m_signInView.lock(); }
    std::shared_ptr<SRegisterView1> registerView1() const { return m_registerView1.lock(); }
    std::shared_ptr<SRegisterView2> registerView2() const { return m_registerView2.lock(); }
    std::shared_ptr<SForgotPasswordView> forgotPasswordView() const { return m_forgotPasswordView.lock(); }
    std::shared_ptr<SProgressView> progressView() const { return m_progressView.lock(); }
    int32_t selectedDay() const { return m_selectedDay; }
    int32_t selectedMonth() const { return m_selectedMonth; }
    int32_t selectedYear() const { return m_selectedYear; }
    bool isGenderFemaleSelected() const { return m_isGenderFemaleSelected; }

private:
    VantrelLoginUIImplWrapper() = default;
    void init();
    template <typename F>
    void report(F&& call);
    template <typename V>
    V* current() const {
        return dynamic_cast<V*>(m_vantrelView.get());
    }
    void wireTap(const ButtonPtr& button, void (VantrelLoginUIImplWrapper::*action)());
    void wireTouchUp(const ButtonPtr& button, void (VantrelLoginUIImplWrapper::*action)());
    void wireEditing(const TextFieldPtr& field, void (VantrelLoginUIImplWrapper::*check)(host::ui::TextField&));
    void wireLabel(const LabelPtr& label, void (VantrelLoginUIImplWrapper::*action)());
    void resignAllFirstResponders();
    void clearEmailTextFieldErrors();
    void clearPasswordTextFieldErrors();
    void invalidateEmailTimer();
    void invalidatePasswordTimer();
    void isEmailValid();
    void isPasswordValid();
    void registerViewdob();
    void animateTextField(bool up);
    void restoreAddressAndPassword(host::ui::TextField& email, host::ui::TextField& password);

    std::weak_ptr<SSignInView> m_signInView;
    std::weak_ptr<SRegisterView1> m_registerView1;
    std::weak_ptr<SRegisterView2> m_registerView2;
    std::weak_ptr<SForgotPasswordView> m_forgotPasswordView;
    std::weak_ptr<SProgressView> m_progressView;
    std::string m_viewAddress;
    // Kept for the restore of the forms; wiped when the controller goes.
    std::string m_viewPassword;
    std::string m_forgotPasswordViewAddress;
    bool m_signInPressed = false;
    bool m_forgotPasswordPressed = false;
    bool m_registerPressed = false;
    bool m_isEmailError = false;
    bool m_isPasswordError = false;
    bool m_isGenderFemaleSelected = false;
    int32_t m_selectedDay = 0, m_selectedMonth = 0, m_selectedYear = 0;
    std::shared_ptr<host::base::Timer> m_emailTimer, m_passwordTimer;
    std::string m_errorText;
    std::weak_ptr<VantrelViewEventListener> m_listener;
    std::shared_ptr<host::ui::View> m_vantrelView;
    std::shared_ptr<host::ui::View> m_background;
};

} // namespace kcs::identity
