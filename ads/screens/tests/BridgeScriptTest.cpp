/*
 * Tests the bridge script on a "kavel" rich-media page. The script must keep the page's own Kavel
 * members and add Kavel.Vantrel.Ads. It must report visibility once the screen is presented. Each
 * Ads call must become a js-call navigation, with track calls reaching the screen delegate
 * decoded.
 */
#include <gtest/gtest.h>

#include <memory>

#include "AdScreenFixture.h"
#include "ScriptPage.h"
#include "VTRWebViewController.h"

namespace kcs::ads {
namespace {

using Lines = std::vector<std::string>;

class BridgeScriptTest : public AdScreenTest {
protected:
    void TearDown() override {
        // The page goes before the controller whose web view it drives, and both go before the
        // fixture's windows.
        page.reset();
        controller.reset();
        AdScreenTest::TearDown();
    }

    std::shared_ptr<RecordingScreenDelegate> delegate = std::make_shared<RecordingScreenDelegate>();
    std::shared_ptr<VTRWebViewController> controller;
    std::unique_ptr<ScriptPage> page;
};

TEST_F(BridgeScriptTest, KeepsThePagesNamespacesAndCarriesEachCallToTheScreen) {
    controller = VTRWebViewController::initWithDelegate(delegate, false);
    controller->setRichMediaStandard("kavel");
    page = std::make_unique<ScriptPage>(controller->webView());
    // The page defines Kavel before the HTML loads, so the test can see that the bridge adds to it
    // rather than replacing it.
    page->eval("Kavel = {own: 7}; Kavel.Platform = {WebView: {onVisibilityChanged: function (v) { log.push('visible ' + v); }}};");
    controller->loadHTML("<p>ad</p>", std::nullopt);
    run(10);
    page->pump();
    EXPECT_EQ(page->eval("Kavel.own + ' ' + typeof Kavel.Platform.WebView.onVisibilityChanged + ' ' + typeof Kavel.Vantrel.Ads"),
              "7 function object");
    controller->present();
    // Manual time lets the presentation finish, so the page's visibility handler is called.
    run(400);
    page->pump();
    EXPECT_EQ(page->takeLog(), Lines{"visible true"});

    page->eval("Kavel.Vantrel.Ads.trackImpression('a1');"
               "Kavel.Vantrel.Ads.trackClick('l%201');"
               "Kavel.Vantrel.Ads.trackCustom('level');"
               "Kavel.Vantrel.Ads.playVideo('https://cdn.example/v.mp4', 'v1', 'https://shop.example', 'l2');");
    EXPECT_EQ(page->navigations,
              (Lines{"js-call:track?type=impression&id=a1", "js-call:track?type=click&id=l%201",
                     "js-call:track?type=custom&id=level",
                     "js-call:playVideo?url=https://cdn.example/v.mp4&id=v1&link=https://shop.example&linkId=l2"}));
    // Each js-call navigation is answered false.
    EXPECT_EQ(page->answers, (std::vector<bool>{false, false, false, false}));
    // The click id arrives decoded ("l%201" becomes "l 1"), and playVideo adds no line to the
    // journal.
    EXPECT_EQ(delegate->journal, (Lines{"loaded", "track impression|a1", "track click|l 1", "track custom|level"}));

    // The page raised no script errors.
    EXPECT_TRUE(page->errors.empty()) << page->errors.front();
}

} // namespace
} // namespace kcs::ads
