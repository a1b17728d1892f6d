#pragma once

#include <memory>
#include <string>

#include "lang/Object.h"

namespace pf {

class LauncherImpl;
class LauncherDelegate;

// Hands URLs to the platform and tells whether another application is installed; owns a mail
// sender. Main thread, like the platform application it calls.
class Launcher : public lang::Object {
public:
    Launcher();
    ~Launcher() override;

    // The platform's answer to opening `url`: false when it is not a URL or nothing opens it.
    bool openURL(const std::string& url);
    // Whether the platform can open "<scheme>://open", or "<scheme>-<suffix>://open" when
    // `suffix` is not empty.
    bool isAppInstalled(const std::string& scheme, const std::string& suffix);

    // Presents the platform's mail composer, animated, over the key window's root view controller:
    // one recipient, `subject`, and `body` as HTML. The email delegate hears how it ended. Nothing
    // happens, and nothing is reported, when the device cannot send mail or there is no root.
    void sendEmail(const std::string& recipient, const std::string& subject, const std::string& body);
    // Not owned: the caller keeps it alive while a composer is shown, or clears it. Null for none.
    void setEmailDelegate(LauncherDelegate* delegate);

private:
    std::unique_ptr<LauncherImpl> m_impl;
};

// Hears how a mail composer ended. Main thread.
class LauncherDelegate {
public:
    // Statuses of onEmailResult.
    static constexpr int EMAIL_ERROR = 0;
    static constexpr int EMAIL_SENT = 1;
    static constexpr int EMAIL_NOT_SENT = 2;

    virtual ~LauncherDelegate() = default;
    // EMAIL_ERROR: the composer finished with an error; EMAIL_SENT: the mail went out;
    // EMAIL_NOT_SENT: cancelled, saved for later, or failed without an error.
    virtual void onEmailResult(int status) = 0;
};

} // namespace pf
