/*
 * Drives the age and gender query dialog the way a user would, through its pickers, buttons and
 * touches. It checks what the dialog shows, what it writes under the registry's id entry, the
 * analytics events it sends and what reaches an application delegate. The fixture fixes today at
 * 15 June 2016 on a phone in portrait. showQuery presents a dialog whose delegate records into
 * answers, and choose and tap run the main loop after each input so the dialog has reacted before
 * the checks. Tests that present end with cleanUpThreadSafe and a run, and pad tests reset the
 * process-wide layout sizes first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AccountScreenTestSupport.h"
#include "AccountToolkit.h"
#include "AgeQuery.h"
#include "io/Registry.h"
#include "lang/Log.h"

namespace kcs::identity {
namespace {

using host::ui::TouchDriver;

// The answers a test's delegate received.
struct Answers {
    std::vector<std::string> completed; // "age|dob|gender"
    // How many times the delegate's cancel callback ran.
    int cancelled = 0;
};

class AgeQueryTest : public testing::AccountScreenTest {
protected:
    AgeQueryTest() {
        setToday(2016, 6, 15);
        usePhonePortrait();
    }

    // A dialog shown over a root window, answering to a recording application delegate.
    std::shared_ptr<SAgeQueryController> showQuery() {
        showRootWindow();
        // Kept in a member because the controller does not keep its delegate alive:
        // ADelegateGoneBeforeTheAnswerGetsNothing resets it and no answer arrives.
        delegate = std::make_shared<SAgeQueryDelegate>(
            [this](int age, const std::string& dob, const std::string& gender) {
                answers.completed.push_back(std::to_string(age) + "|" + dob + "|" + gender);
            },
            [this] { ++answers.cancelled; });
        auto query = SAgeQueryController::create();
        query->setDelegate(delegate);
        query->present();
        // 500 ms lets the present fade finish before any touch;
        // PresentFadesInADimmingViewOverTheRootView sees it complete after 350 ms.
        run(500);
        return query;
    }
    // Picks the date on the three pickers as the user would (year by its row).
    void choose(SAgeQueryController& query, int day, int month, int year) {
        // Row 0 of each picker is blank, so the day and month rows equal their values.
        query.dayPicker()->pickRowForTesting(day, 0);
        query.monthPicker()->pickRowForTesting(month, 0);
        // Year row 1 is the current year and the rows go back in time: 2000 in 2016 is row 2016 −
        // 2000 + 1 = 17. A year of 0 picks the blank row.
        query.yearPicker()->pickRowForTesting(year == 0 ? 0 : query.currentYear() - year + 1, 0);
        run();
    }
    void tap(const host::ui::View& view) {
        TouchDriver::tap(centerOf(view));
        run();
    }
    static util::JSON registryId() {
        // The id entry is read while an accessor is alive, as in the tests that write to the
        // registry.
        io::RegistryAccessor accessor;
        return io::RegistryAccessor::getRoot()["id"];
    }

    std::shared_ptr<SAgeQueryDelegate> delegate;
    Answers answers;
};

TEST_F(AgeQueryTest, TitleSitsAtTheScaledPlaceOnPhoneAndPad) {
    auto query = showQuery();
    EXPECT_EQ(query->titleLabel()->frame().minY(), 114);
    EXPECT_EQ(query->titleLabel()->frame().height(), 34);
    EXPECT_EQ(query->titleLabel()->text(), "Please enter your date of birth");
    query->cleanUpThreadSafe();
    run();

    // The pad scale is taken by the first controller of the process, once.
    SAgeQueryController::resetLayoutSizesForTesting();
    usePadLandscape();
    auto padQuery = showQuery();
    // The pad values are the phone's 114 and 34 times 1.5: 171 and 51.
    EXPECT_EQ(padQuery->titleLabel()->frame().minY(), 171);
    EXPECT_EQ(padQuery->titleLabel()->frame().height(), 51);
    EXPECT_EQ(padQuery->doneButton()->titleLabel()->font().pointSize, 27);
    // A second controller does not change the cached sizes; titleTop stays 171.
    auto second = SAgeQueryController::create();
    EXPECT_EQ(SAgeQueryController::layoutSizes().titleTop, 171);
    padQuery->cleanUpThreadSafe();
    run();
}

TEST_F(AgeQueryTest, ValidationReadsTheDateInGmt) {
    struct Case {
        int day, month, year;
        bool valid;
    };
    // A zero day, month or year is what the blank picker rows give, and each such case is invalid.
    // Today is accepted and tomorrow rejected, and leap days follow the year: 2016 yes, 2015 no.
    const Case cases[] = {
        {29, 2, 2016, true},  {29, 2, 2015, false}, {31, 4, 2000, false}, {30, 4, 2000, true},
        {0, 4, 2000, false},  {1, 0, 2000, false},  {1, 1, 0, false},     {15, 6, 2016, true},
        {16, 6, 2016, false}, {31, 12, 1900, true}, {1, 13, 2000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SAgeQueryController::validateBirthday(c.day, c.month, c.year), c.valid)
            << c.day << "." << c.month << "." << c.year;
    }
    // 23:30 GMT is already the next day in Berlin; that day's GMT midnight is still to come.
    wallClock->set(utcDate(2016, 6, 15, 23).addingMillis(30 * 60000));
    EXPECT_EQ(host::base::Calendar::current().components(host::base::Date::now()).day, 16);
    EXPECT_FALSE(SAgeQueryController::validateBirthday(16, 6, 2016));
    EXPECT_TRUE(SAgeQueryController::validateBirthday(15, 6, 2016));
}

TEST_F(AgeQueryTest, AgeCountsWholeYears) {
    // A year counts only once the birthday has come: someone born 15 June 2003 is 13 on 15 June
    // 2016, and someone born a day later is 12. 29 February 1996 gives 2016 − 1996 = 20.
    EXPECT_EQ(SAgeQueryController::ageFromBirthday(15, 6, 2003), 13);
    EXPECT_EQ(SAgeQueryController::ageFromBirthday(16, 6, 2003), 12);
    EXPECT_EQ(SAgeQueryController::ageFromBirthday(29, 2, 1996), 20);
}

TEST_F(AgeQueryTest, PickersOfferABlankRowThenTheirValues) {
    auto query = showQuery();
    EXPECT_EQ(query->currentYear(), 2016);
    // 118 rows: one blank row plus the 117 years from 2016 back to 1900. Days have 32 rows (blank
    // plus 31) and months 13.
    EXPECT_EQ(query->yearPicker()->numberOfRowsInComponent(0), 118);
    EXPECT_EQ(query->yearPicker()->titleForRow(0, 0), "");
    EXPECT_EQ(query->yearPicker()->titleForRow(1, 0), "2016");
    EXPECT_EQ(query->yearPicker()->titleForRow(117, 0), "1900");
    EXPECT_EQ(query->dayPicker()->numberOfRowsInComponent(0), 32);
    EXPECT_EQ(query->dayPicker()->titleForRow(31, 0), "31");
    EXPECT_EQ(query->monthPicker()->numberOfRowsInComponent(0), 13);
    EXPECT_EQ(query->monthPicker()->titleForRow(3, 0), "Mar");

    choose(*query, 3, 3, 2000);
    EXPECT_EQ(query->dayButton()->currentTitle(), "3");
    EXPECT_EQ(query->monthButton()->currentTitle(), "Mar");
    EXPECT_EQ(query->yearButton()->currentTitle(), "2000");
    // Choosing the blank rows brings back the placeholder titles and leaves done disabled.
    choose(*query, 0, 0, 0);
    EXPECT_EQ(query->dayButton()->currentTitle(), "Day");
    EXPECT_EQ(query->monthButton()->currentTitle(), "Month");
    EXPECT_EQ(query->yearButton()->currentTitle(), "Year");
    EXPECT_FALSE(query->doneButton()->isEnabled());
    query->cleanUpThreadSafe();
    run();
}

TEST_F(AgeQueryTest, PickerRowsAreCentredLabelsInTheDialogsTextFont) {
    struct Case {
        bool pad;
        double fontSize;
    };
    for (const Case& c : {Case{false, 12}, Case{true, 18}}) {
        SCOPED_TRACE(c.pad ? "pad" : "phone");
        // Reset in each round so the pad round takes the pad scale rather than the sizes cached by
        // the phone round.
        SAgeQueryController::resetLayoutSizesForTesting();
        if (c.pad) usePadLandscape();
        auto query = showQuery();
        choose(*query, 1, 3, 2000);
        for (const auto& picker : {query->dayPicker(), query->monthPicker(), query->yearPicker()}) picker->layoutIfNeeded();
        // Year rows count back from row 1 = 2016, so 17 is 2000 and 16 is 2001. Row 0 of the day
        // picker is the blank row, with empty text.
        const struct {
            const std::shared_ptr<host::ui::PickerView>& picker;
            int row;
            const char* text;
        } rows[] = {{query->dayPicker(), 0, ""},       {query->dayPicker(), 1, "1"},
                    {query->monthPicker(), 3, "Mar"},  {query->monthPicker(), 4, "Apr"},
                    {query->yearPicker(), 17, "2000"}, {query->yearPicker(), 16, "2001"}};
        for (const auto& r : rows) {
            SCOPED_TRACE(r.text);
            auto label = std::dynamic_pointer_cast<host::ui::Label>(r.picker->viewForRow(r.row, 0));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), r.text);
            EXPECT_EQ(label->font(), host::ui::Font::fontWithName("OpenSans", c.fontSize));
            EXPECT_EQ(label->textAlignment(), host::ui::TextAlignment::CENTER);
            // Each row is a transparent, centred label in the dialog's text font: 12 points on a
            // phone, 18 on a pad.
            EXPECT_EQ(label->backgroundColor(), (host::ui::Color{0, 0, 0, 0}));
        }
        query->cleanUpThreadSafe();
        run();
    }
}

TEST_F(AgeQueryTest, GenderAndDoneFollowTheDateAndTheRequirement) {
    auto query = showQuery();
    query->setRequiresGender(true);
    // Before a full date is chosen, the gender row is hidden and done is disabled, even with the
    // requirement set.
    EXPECT_TRUE(query->genderView()->isHidden());
    EXPECT_FALSE(query->doneButton()->isEnabled());

    // An adult's full date shows the gender row; done waits for a gender.
    choose(*query, 1, 1, 1996);
    EXPECT_FALSE(query->genderView()->isHidden());
    EXPECT_FALSE(query->doneButton()->isEnabled());
    // Tapping female sets gender 2 and turns its radio image on; with the requirement met, done is
    // enabled.
    tap(*query->genderView()->femaleButton());
    EXPECT_EQ(query->genderView()->gender(), 2);
    EXPECT_TRUE(query->doneButton()->isEnabled());
    EXPECT_EQ(query->genderView()->femaleButton()->currentImage()->name(), "agequery_radio_button_on.png");

    // A child's date hides the row and needs no gender, also when the requirement comes later.
    auto child = SAgeQueryController::create();
    // loadView builds the dialog's views without presenting it, which is enough for the pickers
    // and buttons to work here.
    child->loadView();
    choose(*child, 1, 1, 2010);
    EXPECT_TRUE(child->genderView()->isHidden());
    EXPECT_TRUE(child->doneButton()->isEnabled());
    // Setting the requirement after a child's date leaves done enabled, because a child needs no
    // gender.
    child->setRequiresGender(true);
    EXPECT_TRUE(child->doneButton()->isEnabled());

    // Without the requirement an adult's date is enough.
    auto adult = SAgeQueryController::create();
    adult->loadView();
    choose(*adult, 1, 1, 1990);
    // An adult's date shows the gender row, but without the requirement done does not wait for a
    // choice.
    EXPECT_FALSE(adult->genderView()->isHidden());
    EXPECT_TRUE(adult->doneButton()->isEnabled());
    query->cleanUpThreadSafe();
    run();
}

TEST_F(AgeQueryTest, YearButtonTogglesItsPickerAndBlocksTheOtherControls) {
    auto query = showQuery();
    tap(*query->yearButton());
    EXPECT_FALSE(query->yearPicker()->isHidden());
    // The open picker takes the button's width and centre, and while it is open neither done nor
    // the terms link takes touches.
    EXPECT_EQ(query->yearPicker()->frame().width(), query->yearButton()->frame().width());
    EXPECT_EQ(query->yearPicker()->center(), query->yearButton()->center());
    EXPECT_FALSE(query->doneButton()->isUserInteractionEnabled());
    EXPECT_FALSE(query->tosLabel()->isUserInteractionEnabled());

    // The day button swaps pickers.
    tap(*query->dayButton());
    EXPECT_TRUE(query->yearPicker()->isHidden());
    EXPECT_FALSE(query->dayPicker()->isHidden());
    // A second tap on the button of the open picker closes it and gives touches back to done.
    tap(*query->dayButton());
    EXPECT_TRUE(query->dayPicker()->isHidden());
    EXPECT_TRUE(query->doneButton()->isUserInteractionEnabled());

    // The tap recogniser listens only while a picker is shown, and then a tap on the panel
    // closes it.
    host::ui::Touch touch;
    auto recognizer = query->tapRecognizer();
    // With no picker open the tap recogniser refuses touches, though it would begin and may run
    // alongside other recognisers.
    EXPECT_FALSE(query->gestureRecognizerShouldReceiveTouch(*recognizer, touch));
    EXPECT_TRUE(query->gestureRecognizerShouldBegin(*recognizer));
    EXPECT_TRUE(query->shouldRecognizeSimultaneouslyWith(*recognizer, *recognizer));
    tap(*query->yearButton());
    EXPECT_TRUE(query->gestureRecognizerShouldReceiveTouch(*recognizer, touch));
    auto panel = query->background();
    // A tap near the panel's bottom-left corner, converted to window coordinates, closes the open
    // picker. run(400) lets the closing finish, after which the privacy link takes touches again.
    TouchDriver::tap(panel->convertPointToView({10, panel->bounds().height() - 10}, nullptr));
    run(400);
    EXPECT_TRUE(query->yearPicker()->isHidden());
    EXPECT_TRUE(query->ppLabel()->isUserInteractionEnabled());
    query->cleanUpThreadSafe();
    run();
}

TEST_F(AgeQueryTest, DoneForAChildStoresNothingAndSendsEmptyParameters) {
    {
        // An account UUID is stored first, so the test can see that a child's answer adds nothing
        // next to it.
        io::RegistryAccessor accessor;
        io::RegistryAccessor::getRoot()["id"]["accountUUID"] = util::JSON("uuid-1");
    }
    auto query = showQuery();
    query->setRequiresGender(true);
    // 20 July 2003 is still ahead in 2016, so the age is 12 and the answer is a child's: the
    // completion carries the date but an empty gender.
    choose(*query, 20, 7, 2003);
    tap(*query->doneButton());
    ASSERT_EQ(answers.completed, std::vector<std::string>{"12|2003-07-20|"});
    util::JSON id = registryId();
    EXPECT_EQ(id.findMemberOfType("dob", util::JSON::Type::String), nullptr);
    EXPECT_EQ(id.findMemberOfType("gender", util::JSON::Type::String), nullptr);
    // Exactly one event, dob_gender_result, with both parameters empty: a child's date and gender
    // are not sent.
    auto events = analytics.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "dob_gender_result");
    EXPECT_EQ(events[0].parameters,
              (std::map<std::string, std::string>{{"dob_gender_birth_date", ""}, {"dob_gender_gender", ""}}));
    // The dialog fades out and leaves the screen.
    run(500);
    // After the fade the root view has no subviews left; the dimming view went with the dialog.
    EXPECT_TRUE(window->rootViewController()->view()->subviews().empty());
}

TEST_F(AgeQueryTest, DoneForAnAdultStoresTheAnswerAndSendsTheAdvertisingFacts) {
    struct Case {
        bool trackingEnabled;
        const char* allowed;
    };
    for (const Case& c : {Case{true, "true"}, Case{false, "false"}}) {
        SCOPED_TRACE(c.allowed);
        {
            io::RegistryAccessor accessor;
            // The whole id entry is replaced with a fresh object each round, so the first round's
            // answer cannot satisfy the second.
            io::RegistryAccessor::getRoot()["id"] = util::JSON(std::map<std::string, std::string>{{"accountUUID", "uuid-1"}});
        }
        // Tracking on or off changes only adv_tracking_allowed, which is sent as the text true or
        // false; the identifier is sent either way.
        host::device::setAdvertisingService(
            host::device::AdvertisingService{c.trackingEnabled, "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"});
        // Cleared because the fixture's answers outlive each round.
        answers = {};
        auto query = showQuery();
        choose(*query, 2, 6, 1996);
        tap(*query->genderView()->femaleButton());
        tap(*query->doneButton());
        EXPECT_EQ(answers.completed, std::vector<std::string>{"20|1996-06-02|female"});
        // The answer is merged into the existing id object: dob and gender sit next to the account
        // UUID.
        util::JSON id = registryId();
        EXPECT_EQ(id["dob"].getString(), "1996-06-02");
        EXPECT_EQ(id["gender"].getString(), "female");
        EXPECT_EQ(id["accountUUID"].getString(), "uuid-1");
        auto events = analytics.events();
        ASSERT_FALSE(events.empty());
        // The last event carries the date, the gender name and the two advertising facts.
        EXPECT_EQ(events.back().parameters, (std::map<std::string, std::string>{
                                                {"dob_gender_birth_date", "1996-06-02"},
                                                {"dob_gender_gender", "female"},
                                                {"adv_id", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"},
                                                {"adv_tracking_allowed", c.allowed}}));
        query->cleanUpThreadSafe();
        run(500);
    }
}

TEST_F(AgeQueryTest, AnAdultWithoutGenderOrAdvertisingStoresAnEmptyGender) {
    // Null callbacks: the delegate still stores and reports, but calls nothing back.
    SAgeQueryDelegate quiet(nullptr, nullptr);
    // Gender 0 with an adult's age stores an empty gender. With no advertising service set, only
    // the birth date is sent.
    quiet.onCompletedWithAge(30, "1986-01-01", 0);
    util::JSON id = registryId();
    EXPECT_EQ(id["gender"].getString(), "");
    EXPECT_EQ(analytics.events().back().parameters,
              (std::map<std::string, std::string>{{"dob_gender_birth_date", "1986-01-01"}}));
}

TEST_F(AgeQueryTest, ARegistryThatCannotTakeTheAnswerStillReports) {
    {
        io::RegistryAccessor accessor;
        // A number where an object is expected, so writing dob and gender under it fails.
        io::RegistryAccessor::getRoot()["id"] = util::JSON(7);
    }
    // The record names the platform source, function and line the warning has always carried.
    struct Where : lang::log::Listener {
        // Keeps only warnings, as the file, function and line of each record.
        void onLog(const lang::log::Record& record) override {
            if (record.level != lang::log::WARNING) return;
            where.push_back(std::string(record.file) + " " + record.function + " " + std::to_string(record.line));
        }
        std::vector<std::string> where;
    } where;
    lang::log::addListener(&where);
    std::vector<std::string> completed;
    SAgeQueryDelegate app([&](int age, const std::string&, const std::string&) { completed.push_back(std::to_string(age)); },
                          nullptr);
    app.onCompletedWithAge(20, "1996-06-02", 1);
    // Removed before the local listener goes out of scope and before the checks, so nothing later
    // is recorded.
    lang::log::removeListener(&where);
    EXPECT_EQ(where.where, std::vector<std::string>{"AgeGenderQuery_ios writeToRegistry 25"});
    EXPECT_EQ(completed, std::vector<std::string>{"20"});
    // The failure is logged once, starting with the given prefix; rfind from position 0 is a
    // starts-with check.
    auto warnings = env.log().messages(lang::log::WARNING, "");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Failed to write to registry: ", 0), 0u);
    EXPECT_EQ(analytics.events().back().name, "dob_gender_result");
    // The report still goes out after the failed write, and gender 1 is sent as male (2 was female
    // above).
    EXPECT_EQ(analytics.events().back().parameters.at("dob_gender_gender"), "male");
}

TEST_F(AgeQueryTest, CloseReportsACancelOnly) {
    auto query = showQuery();
    // Close calls only the cancel callback and sends one dob_gender_cancel event without
    // parameters.
    tap(*query->closeButton());
    EXPECT_EQ(answers.cancelled, 1);
    EXPECT_TRUE(answers.completed.empty());
    auto events = analytics.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "dob_gender_cancel");
    EXPECT_TRUE(events[0].parameters.empty());
    // Making the dialog non-cancellable hides the close button at once.
    query->setCancellable(false);
    EXPECT_TRUE(query->closeButton()->isHidden());
    query->cleanUpThreadSafe();
    run(500);
}

TEST_F(AgeQueryTest, ADelegateGoneBeforeTheAnswerGetsNothing) {
    auto query = showQuery();
    choose(*query, 1, 1, 2000);
    // Dropping the test's only reference to the delegate before done means no answer and no event
    // at all, so events depend on a living delegate.
    delegate.reset();
    tap(*query->doneButton());
    EXPECT_TRUE(analytics.events().empty());
    query->cleanUpThreadSafe();
    run(500);
}

TEST_F(AgeQueryTest, PresentFadesInADimmingViewOverTheRootView) {
    auto root = showRootWindow();
    auto query = SAgeQueryController::create();
    query->present();
    // present puts the dialog's view inside a dimming view added straight onto the root view, not
    // into a presented controller.
    auto dimming = query->view()->superview();
    ASSERT_NE(dimming, nullptr);
    EXPECT_EQ(dimming->superview(), root->view());
    EXPECT_EQ(dimming->frame(), root->view()->bounds());
    EXPECT_EQ(dimming->backgroundColor(), (host::ui::Color{0, 0, 0, 0.5}));
    EXPECT_EQ(dimming->alpha(), 1);
    // At 150 ms the dimming is partway through its fade while the model alpha is already 1; by 350
    // ms the fade is complete.
    run(150);
    EXPECT_GT(dimming->presentationAlpha(), 0.1);
    EXPECT_LT(dimming->presentationAlpha(), 0.9);
    run(200);
    EXPECT_EQ(dimming->presentationAlpha(), 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    query->cleanUpThreadSafe();
    run();
}

TEST_F(AgeQueryTest, CleanUpFromAnotherThreadAfterTheControllerIsGone) {
    auto root = showRootWindow();
    auto query = SAgeQueryController::create();
    query->present();
    run(500);
    // cleanUpThreadSafe is called on another thread and the controller is then released; the
    // dimming view stays until the main loop runs.
    std::thread([&query] { query->cleanUpThreadSafe(); }).join();
    query.reset();
    EXPECT_EQ(root->view()->subviews().size(), 1u);
    run();
    // Once run drains the main loop, the view is gone and a single warning that the dialog was
    // destroyed while shown is printed.
    EXPECT_TRUE(root->view()->subviews().empty());
    EXPECT_EQ(platformLines(), std::vector<std::string>{"WARNING: AgeGenderQuery destroyed while shown!"});

    // A dismissed dialog leaves nothing to clean.
    auto closed = SAgeQueryController::create();
    closed->present();
    // A dialog dismissed before clean-up adds no second warning.
    closed->dismiss();
    run(500);
    closed->cleanUpThreadSafe();
    run();
    EXPECT_EQ(platformLines().size(), 1u);
}

TEST_F(AgeQueryTest, LinksOpenOnlyForATouchEndingInside) {
    auto query = showQuery();
    auto link = query->tosLabel();
    EXPECT_EQ(link->url(), "https://tessel.example/eula");
    EXPECT_EQ(query->ppLabel()->url(), "https://tessel.example/privacy");
    EXPECT_EQ(query->ppLabel()->text(), "Privacy Policy");
    host::ui::Color white{1, 1, 1, 1};
    // A press on the link turns it red while it is held.
    int64_t touch = TouchDriver::down(centerOf(*link));
    run();
    EXPECT_EQ(link->textColor(), (host::ui::Color{1, 0, 0, 1}));
    // Moving 60 points off the link before lifting restores the white text and opens nothing.
    TouchDriver::move(touch, {centerOf(*link).x, centerOf(*link).y + 60});
    TouchDriver::up(touch);
    run();
    EXPECT_EQ(link->textColor(), white);
    EXPECT_TRUE(host::ui::Application::sharedApplication().openedURLs().empty());
    // A tap that starts and ends inside the link opens the terms page.
    tap(*link);
    EXPECT_EQ(host::ui::Application::sharedApplication().openedURLs(),
              std::vector<std::string>{"https://tessel.example/eula"});
    query->cleanUpThreadSafe();
    run();
}

TEST_F(AgeQueryTest, SettersRestyleTheDialog) {
    auto query = showQuery();
    // A null or empty title keeps the default text.
    query->setTitleText(nullptr);
    query->setTitleText("");
    EXPECT_EQ(query->titleLabel()->text(), "Please enter your date of birth");
    query->setTitleText("How old are you?");
    EXPECT_EQ(query->titleLabel()->text(), "How old are you?");
    host::ui::Color blue{0, 0, 1, 1};
    query->setButtonTextColor(blue);
    EXPECT_EQ(query->doneButton()->titleColorForState(host::ui::CONTROL_STATE_NORMAL), blue);
    // The disabled state uses the button colour at half alpha.
    EXPECT_EQ(query->doneButton()->titleColorForState(host::ui::CONTROL_STATE_DISABLED), (host::ui::Color{0, 0, 1, 0.5}));
    EXPECT_EQ(query->monthButton()->titleColorForState(host::ui::CONTROL_STATE_NORMAL), blue);
    query->setTextColor(blue);
    // The text colour reaches the gender row's title and the privacy link, while the highlight
    // colour goes to the terms link.
    EXPECT_EQ(query->genderView()->titleLabel()->textColor(), blue);
    EXPECT_EQ(query->ppLabel()->textColor(), blue);
    query->setHighlightColor(blue);
    EXPECT_EQ(query->tosLabel()->highlightColor(), blue);
    query->cleanUpThreadSafe();
    run();
}

} // namespace
} // namespace kcs::identity
