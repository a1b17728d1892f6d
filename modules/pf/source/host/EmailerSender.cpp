#include "EmailerSender.h"

namespace pf {

void EmailerSender::sendEmail(const std::string& recipient, const std::string& subject, const std::string& body,
                              const std::shared_ptr<host::ui::ViewController>& parent) {
    auto composer = host::ui::MailComposeViewController::create();
    if (!composer) return;
    composer->setMailComposeDelegate(weak_from_this());
    composer->setToRecipients({recipient});
    composer->setSubject(subject);
    composer->setMessageBody(body, true);
    m_composer = composer;
    if (parent) parent->presentViewController(composer, true, nullptr);
}

void EmailerSender::mailComposeControllerDidFinish(host::ui::MailComposeViewController& controller,
                                                   host::ui::MailComposeResult result,
                                                   const std::optional<host::ui::MailComposeError>& error) {
    controller.dismissViewControllerAnimated(true, nullptr);
    if (m_composer.get() == &controller) m_composer.reset();
    if (!m_delegate) return;
    if (error) {
        m_delegate->onEmailResult(LauncherDelegate::EMAIL_ERROR);
    } else if (result == host::ui::MailComposeResult::SENT) {
        m_delegate->onEmailResult(LauncherDelegate::EMAIL_SENT);
    } else {
        m_delegate->onEmailResult(LauncherDelegate::EMAIL_NOT_SENT);
    }
}

} // namespace pf
