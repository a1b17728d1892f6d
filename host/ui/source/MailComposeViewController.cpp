/*
 * A process-wide flag, true unless a test sets it, decides whether create returns a controller or
 * null; a test can also finish a compose by reporting a result to the delegate.
 */
#include "host/ui/MailComposeViewController.h"

namespace host::ui {
namespace {

bool& canSendMailFlag() {
    static bool canSend = true;
    return canSend;
}

} // namespace

std::shared_ptr<MailComposeViewController> MailComposeViewController::create() {
    if (!canSendMail()) return nullptr;
    return std::make_shared<MailComposeViewController>();
}

bool MailComposeViewController::canSendMail() { return canSendMailFlag(); }

void MailComposeViewController::setCanSendMailForTesting(bool canSend) { canSendMailFlag() = canSend; }

void MailComposeViewController::finishForTesting(MailComposeResult result, std::optional<MailComposeError> error) {
    // Keeps this controller alive while the delegate runs, in case the delegate drops its last
    // reference to it.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->mailComposeControllerDidFinish(*this, result, error);
}

} // namespace host::ui
