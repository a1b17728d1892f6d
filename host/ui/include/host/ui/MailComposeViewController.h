#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/ViewController.h"

namespace host::ui {

class MailComposeViewController;

// How the user left the mail composer, as the platform numbers it.
enum class MailComposeResult { CANCELLED = 0, SAVED = 1, SENT = 2, FAILED = 3 };

// The error the composer may finish with.
struct MailComposeError {
    std::string domain;
    int64_t code = 0;
    std::string description;
    friend bool operator==(const MailComposeError&, const MailComposeError&) = default;
};

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The user is done; the composer stays on screen until someone dismisses it.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                                const std::optional<MailComposeError>& error) {
        (void)controller;
        (void)result;
        (void)error;
    }
};

// The system's mail composer. Nothing is ever sent: it records the recipients, subject and body it
// is given, and a test finishes it with a result. Main thread only.
class MailComposeViewController : public ViewController {
public:
    // A new composer, or none when the device cannot send mail.
    static std::shared_ptr<MailComposeViewController> create();
    static bool canSendMail();
    // Whether the device can send mail (true until a test says otherwise).
    static void setCanSendMailForTesting(bool canSend);

    std::string className() const override { return "MailComposeViewController"; }

    // Not owned: a delegate that is gone hears nothing.
    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    const std::vector<std::string>& toRecipients() const { return m_toRecipients; }
    void setToRecipients(std::vector<std::string> recipients) { m_toRecipients = std::move(recipients); }
    const std::string& subject() const { return m_subject; }
    void setSubject(std::string subject) { m_subject = std::move(subject); }
    const std::string& messageBody() const { return m_body; }
    bool isMessageBodyHTML() const { return m_bodyIsHTML; }
    void setMessageBody(std::string body, bool isHTML) {
        m_body = std::move(body);
        m_bodyIsHTML = isHTML;
    }

    // The user leaves the composer with `result`; the delegate, when still alive, hears it.
    void finishForTesting(MailComposeResult result, std::optional<MailComposeError> error = std::nullopt);

private:
    std::weak_ptr<MailComposeViewControllerDelegate> m_delegate;
    std::vector<std::string> m_toRecipients;
    std::string m_subject;
    std::string m_body;
    bool m_bodyIsHTML = false;
};

} // namespace host::ui
