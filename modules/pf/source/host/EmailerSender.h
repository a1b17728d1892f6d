#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/ui/MailComposeViewController.h"
#include "pf/Launcher.h"

namespace pf {

// Presents the platform's mail composer with one recipient, a subject and an HTML body, and tells
// its delegate how it ended. Owned by a std::shared_ptr (the composer links back to it weakly, so
// a composer that outlives the sender finishes silently). Main thread only.
class EmailerSender : public host::ui::MailComposeViewControllerDelegate,
                      public std::enable_shared_from_this<EmailerSender> {
public:
    // Not owned: the caller keeps it alive while a composer is shown, or clears it.
    void setDelegate(LauncherDelegate* delegate) { m_delegate = delegate; }
    LauncherDelegate* delegate() const { return m_delegate; }

    // Presents a composer over `parent`, animated. Nothing happens when the device cannot send
    // mail; no result is reported then.
    void sendEmail(const std::string& recipient, const std::string& subject, const std::string& body,
                   const std::shared_ptr<host::ui::ViewController>& parent);

    // The composer ended: dismisses and releases it, then reports the result.
    void mailComposeControllerDidFinish(host::ui::MailComposeViewController& controller,
                                        host::ui::MailComposeResult result,
                                        const std::optional<host::ui::MailComposeError>& error) override;

private:
    LauncherDelegate* m_delegate = nullptr;
    // The composer on screen, from sendEmail to its finish.
    std::shared_ptr<host::ui::MailComposeViewController> m_composer;
};

// The launcher's platform side.
class LauncherImpl {
public:
    std::shared_ptr<EmailerSender> emailer = std::make_shared<EmailerSender>();
};

} // namespace pf
