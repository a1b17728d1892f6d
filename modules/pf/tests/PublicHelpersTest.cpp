// A product's view of the platform helpers: each is made through its public header alone and wired
// to the platform through the object itself, as an application on the platform does.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ViewHelperTestSupport.h"
#include "host/game/GameCenterViewController.h"
#include "host/net/UrlProtocol.h"
#include "host/net/UrlSession.h"
#include "host/store/StoreProductViewController.h"
#include "host/ui/AlertView.h"
#include "host/ui/DocumentInteractionController.h"
#include "host/ui/TextField.h"
#include "host/web/WebView.h"
#include "pf/AlertBox.h"
#include "pf/DocumentSharing.h"
#include "pf/GameCenter.h"
#include "pf/Launcher.h"
#include "pf/Location.h"
#include "pf/MoviePlayer.h"
#include "pf/StoreListener.h"
#include "pf/TextInputObserver.h"
#include "pf/UrlCache.h"
#include "pf/WebViewController.h"

namespace pf {
namespace {

// Writes what every listener of these helpers hears as one line each.
class Journal : public LauncherDelegate,
                public AlertBoxListener,
                public TextInputObserver,
                public StoreListener,
                public GameCenterListener,
                public VideoPlayerImplBase {
public:
    // Each callback that matters appends one tagged line, so a test compares a whole sequence with
    // one vector. The email status is written as its number, which is how a SENT result becomes
    // "email 1".
    void onEmailResult(int status) override { lines.push_back("email " + std::to_string(status)); }
    void onAlertBoxResult(AlertBox*, int result) override { lines.push_back("alert " + std::to_string(result)); }
    void onTextChanged(const std::string& text) override { lines.push_back("text " + text); }
    void onStorePageShown() override { lines.push_back("store shown"); }
    void onStorePageFinished() override { lines.push_back("store finished"); }
    void onGameCenterViewOpening() override { lines.push_back("game opening"); }
    // The start, time, pause, resume and button callbacks append nothing, so a movie leaves only
    // its finish code in the journal.
    void onPlaybackStarted() override {}
    void onPlaybackTime(float) override {}
    void onPlaybackPaused(float) override {}
    void onPlaybackResumed(float) override {}
    void onPlaybackFinished(int code, float, float) override { lines.push_back("movie " + std::to_string(code)); }
    void onCloseButtonPressed() override {}
    void onExtraButtonPressed(const std::string&) override {}

    // The lines since the last call.
    std::vector<std::string> take() { return std::exchange(lines, {}); }

    // Lines pile up across helpers until take() empties them, so each check sees only what
    // happened since the last take().
    std::vector<std::string> lines;
};

class PublicHelpersTest : public ViewHelperTest {
protected:
    // One journal serves as delegate, listener and observer for every helper in a test, because it
    // implements all of their interfaces.
    Journal journal;
};

TEST_F(PublicHelpersTest, TheLauncherSendsMailFromTheRootController) {
    Launcher launcher;
    launcher.setEmailDelegate(&journal);
    launcher.sendEmail("parent@example.com", "Our channel", "<p>Look!</p>");
    // The root's presented controller is read only after run(), and the result only after a second
    // run(), so work the helper queues has had its turn.
    run();
    auto composer = std::dynamic_pointer_cast<host::ui::MailComposeViewController>(root->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->subject(), "Our channel");
    composer->finishForTesting(host::ui::MailComposeResult::SENT);
    run();
    EXPECT_EQ(journal.take(), std::vector<std::string>{"email 1"});
}

TEST_F(PublicHelpersTest, DialogHelpersWorkThroughTheirPublicInterfaces) {
    AlertBox dialog;
    auto alertDelegate = AlertViewResultDelegate::create();
    // The delegate gets its button type, listener and dialog before the alert shows. With button
    // type 2 and a tap on index 1, the listener here receives 4.
    alertDelegate->setButtonType(2);
    alertDelegate->setListener(&journal);
    alertDelegate->setDialog(&dialog);
    auto alert = std::make_shared<host::ui::AlertView>("Title", "Message", "Cancel", std::vector<std::string>{"A"});
    // The helper object itself, cast to the platform delegate interface, becomes the alert's
    // delegate.
    alert->setDelegate(std::dynamic_pointer_cast<host::ui::AlertViewDelegate>(alertDelegate));
    alert->show();
    alert->tapButtonAtIndex(1);
    run();
    EXPECT_EQ(journal.take(), std::vector<std::string>{"alert 4"});

    auto input = TextInputField::create(&journal);
    // The object create() returns is itself the platform text field, so setString and getString on
    // it and text() on the field all use the same text.
    auto field = std::dynamic_pointer_cast<host::ui::TextField>(input);
    ASSERT_TRUE(field);
    input->setString("ab");
    EXPECT_EQ(field->text(), "ab");
    // Typing appends to the existing text, and the observer hears the full result "abc" once, not
    // just the typed "c".
    EXPECT_TRUE(field->typeTextForTesting("c"));
    EXPECT_EQ(input->getString(), "abc");
    EXPECT_EQ(journal.take(), std::vector<std::string>{"text abc"});

    auto store = StorePage::create();
    store->setListener(&journal);
    store->show();
    run();
    auto page = std::dynamic_pointer_cast<host::store::StoreProductViewController>(root->presentedViewController());
    ASSERT_TRUE(page);
    page->finishForTesting();
    run();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(journal.take(), (std::vector<std::string>{"store shown", "store finished"}));
    // Finishing the page also drops the listener, so nothing more reaches the journal.
    EXPECT_EQ(store->listener(), nullptr);

    auto games = GameCenterViews::create(&journal);
    // The category set before showing becomes the presented board's leaderboard identifier.
    games->setCategory("weekly-stars");
    games->showLeaderboard();
    run();
    auto board = std::dynamic_pointer_cast<host::game::GameCenterViewController>(root->presentedViewController());
    ASSERT_TRUE(board);
    EXPECT_EQ(board->leaderboardIdentifier(), "weekly-stars");
    EXPECT_EQ(journal.take(), std::vector<std::string>{"game opening"});
}

TEST_F(PublicHelpersTest, SharingAndLocationWorkThroughTheirPublicInterfaces) {
    auto sharing = DocumentSharing::create();
    int done = 0;
    // The callback counts dismissals. The absolute path becomes a file URL, and the menu is
    // anchored in the root view.
    sharing->shareFile("Episode guide", "/data/guides/guide.pdf", [&done] { ++done; });
    auto shown = host::ui::DocumentInteractionController::visibleControllersForTesting();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->url().absoluteString(), "file:///data/guides/guide.pdf");
    EXPECT_EQ(shown[0]->menuView(), root->view());
    shown[0]->dismissOptionsMenuForTesting();
    EXPECT_EQ(done, 1);

    // The last known location is set before the service is created, and currentLocation returns
    // exactly these coordinates.
    host::device::LocationManager::setLastKnownLocationForTesting(host::device::Location{{52.5, 13.25}});
    LocationImpl parent;
    parent.manager = LocationService::create(10, 2, &parent);
    EXPECT_TRUE(LocationService::isLocationSupported());
    EXPECT_EQ(LocationService::maxMonitoredRegions(), 20);
    EXPECT_EQ(*parent.manager->currentLocation(), (GeoCoordinate{52.5, 13.25}));
    // Both regions count as monitored, and stopping all of them brings the count back to zero.
    parent.manager->startMonitoringForRegions({Region{1, {52.5, 13.25}, 100}, Region{2, {48.1, 11.5}, 50}});
    EXPECT_EQ(parent.manager->numOfMonitoredRegions(), 2);
    parent.manager->stopMonitoringAllRegions();
    EXPECT_EQ(parent.manager->numOfMonitoredRegions(), 0);
}

TEST_F(PublicHelpersTest, ThePlayerAndTheWebViewAreViewControllersOfThePlatform) {
    auto movie = MoviePlayer::create(&journal);
    EXPECT_TRUE(std::dynamic_pointer_cast<host::ui::ViewController>(movie));
    // A file URL naming no bundle resource ends with finish code 6, which arrives after run().
    movie->playMovieAtURL("file:no-such-movie.mp4", &journal, false, 0);
    run();
    EXPECT_EQ(journal.take(), std::vector<std::string>{"movie 6"});

    // The controller's view is a web view framed by the rectangle passed to create(); relocate
    // moves its origin and keeps the 320 by 200 size.
    auto page = WebViewController::create(0, 0, 320, 200, true);
    auto controller = std::dynamic_pointer_cast<host::ui::ViewController>(page);
    ASSERT_TRUE(controller);
    root->view()->addSubview(controller->view());
    auto web = std::dynamic_pointer_cast<host::web::WebView>(controller->view());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->frame(), host::ui::Rect(0, 0, 320, 200));
    page->loadUrl("https://pages.example/help");
    // loadUrl records exactly one load on the web view, with the URL unchanged.
    ASSERT_EQ(web->loadsForTesting().size(), 1u);
    EXPECT_EQ(web->loadsForTesting()[0].url, "https://pages.example/help");
    page->relocate(10, 20);
    EXPECT_EQ(web->frame(), host::ui::Rect(10, 20, 320, 200));
}

TEST_F(PublicHelpersTest, TheCachingProtocolIsSwitchedOnAndOffForTheProcess) {
    const host::net::UrlRequest request("https://cdn.example/poster.png");
    ASSERT_FALSE(host::net::url_protocols::classForRequest(request));
    // Registering twice and then unregistering once leaves no protocol answering the request, so
    // registrations do not stack.
    registerCachedURLProtocol();
    registerCachedURLProtocol();
    EXPECT_TRUE(host::net::url_protocols::classForRequest(request));
    unregisterCachedURLProtocol();
    EXPECT_FALSE(host::net::url_protocols::classForRequest(request));
}

} // namespace
} // namespace pf
