/*
 * Tests EmailerSender against a fake mail composer presented from the ViewHelperTest root
 * controller. A test sends a mail, runs the loop so the composer is presented, and then checks the
 * recipients, subject and HTML body the sender gave it. Finishing the composer triggers a run that
 * dismisses it, reports one status to the delegate if one is set, and releases the composer.
 * Further tests cover a device that cannot send mail and a composer that outlives its sender.
 */
#include "host/EmailerSender.h"

#include <memory>
#include <optional>
#include <vector>

#include "ViewHelperTestSupport.h"

namespace pf {
namespace {

using host::ui::MailComposeError;
using host::ui::MailComposeResult;
using host::ui::MailComposeViewController;

// Keeps every status in order so a test can assert that exactly one was reported.
class RecordingLauncherDelegate : public LauncherDelegate {
public:
    void onEmailResult(int status) override { statuses.push_back(status); }
    std::vector<int> statuses;
};

class EmailerSenderTest : public ViewHelperTest {
protected:
    // Sends a mail and returns the composer that came up.
    std::shared_ptr<MailComposeViewController> send() {
        sender->sendEmail("parent@example.com", "Our channel", "<p>Look!</p>", root);
        run();
        return std::dynamic_pointer_cast<MailComposeViewController>(root->presentedViewController());
    }

    std::shared_ptr<EmailerSender> sender = std::make_shared<EmailerSender>();
    RecordingLauncherDelegate delegate;
};

// Any error yields EMAIL_ERROR whatever the result; without an error only SENT counts as
// EMAIL_SENT, and cancelled, saved or failed mails give EMAIL_NOT_SENT.
TEST_F(EmailerSenderTest, ComposerCarriesTheMailAndItsEndIsReportedThenDismissed) {
    const MailComposeError error{"MFMailComposeErrorDomain", 1, "save failed"};
    struct Case {
        MailComposeResult result;
        std::optional<MailComposeError> error;
        int status;
    } cases[] = {
        {MailComposeResult::SENT, std::nullopt, LauncherDelegate::EMAIL_SENT},
        {MailComposeResult::CANCELLED, std::nullopt, LauncherDelegate::EMAIL_NOT_SENT},
        {MailComposeResult::SAVED, std::nullopt, LauncherDelegate::EMAIL_NOT_SENT},
        {MailComposeResult::FAILED, std::nullopt, LauncherDelegate::EMAIL_NOT_SENT},
        {MailComposeResult::SENT, error, LauncherDelegate::EMAIL_ERROR},
        {MailComposeResult::CANCELLED, error, LauncherDelegate::EMAIL_ERROR},
        {MailComposeResult::SAVED, error, LauncherDelegate::EMAIL_ERROR},
        {MailComposeResult::FAILED, error, LauncherDelegate::EMAIL_ERROR},
    };
    sender->setDelegate(&delegate);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result));
        delegate.statuses.clear();
        auto composer = send();
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{"parent@example.com"});
        EXPECT_EQ(composer->subject(), "Our channel");
        EXPECT_EQ(composer->messageBody(), "<p>Look!</p>");
        EXPECT_TRUE(composer->isMessageBodyHTML());

        std::weak_ptr<MailComposeViewController> weak = composer;
        composer->finishForTesting(c.result, c.error);
        // Dropping the test's own reference lets weak.expired show whether anything else still
        // holds the composer after the run.
        composer.reset();
        run();
        EXPECT_EQ(delegate.statuses, std::vector<int>{c.status});
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_TRUE(weak.expired()); // the sender let go of it
    }
}

TEST_F(EmailerSenderTest, WithoutADelegateFinishingOnlyDismisses) {
    auto composer = send();
    ASSERT_TRUE(composer);
    composer->finishForTesting(MailComposeResult::SENT);
    run();
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(EmailerSenderTest, ADeviceThatCannotSendMailShowsNothingAndReportsNothing) {
    MailComposeViewController::setCanSendMailForTesting(false);
    sender->setDelegate(&delegate);
    EXPECT_FALSE(send());
    EXPECT_TRUE(delegate.statuses.empty());
}

TEST_F(EmailerSenderTest, AComposerThatOutlivesItsSenderFinishesSilently) {
    sender->setDelegate(&delegate);
    auto composer = send();
    ASSERT_TRUE(composer);
    // Destroying the sender while its composer is open must not make the later finish report to
    // the delegate.
    sender.reset();
    composer->finishForTesting(MailComposeResult::SENT);
    run();
    EXPECT_TRUE(delegate.statuses.empty());
}

} // namespace
} // namespace pf
