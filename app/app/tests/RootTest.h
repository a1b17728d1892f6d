/*
 * Shared fixture for root-controller tests. `SetUp` installs a fresh app state and swaps the
 * content gateway's HTTP client for a `RootClient`. `build<C>` then creates the chosen root
 * controller on the chosen device and shows it in a window. `TearDown` undoes this in order: it
 * dismisses any presented controller, releases the root, and clears the ads and analytics hooks.
 * It then restores the previous client and resets the model.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../screens/tests/ScreensTest.h"
#include "RecordingContentClient.h"
#include "app/app/CHMainViewControllerCommon.h"
#include "app/core/CHContentGateway.h"
#include "app/core/CHFakeClient.h"
#include "app/core/CHModel.h"
#include "app/core/CHPlume.h"
#include "app/core/CHPlumeAds.h"
#include "host/base/UserDefaults.h"
#include "host/vendor/ImageLoader.h"

namespace app_test {


using screens_test::Device;
using screens_test::Near;

// The fixture catalogue, with the single-channel refresh failing on demand and the pixels kept
// (not handed on).
class RootClient : public apptest::RecordingContentClient {
public:
    // Wraps a new `CHFakeClient` per fixture, so recorded requests never carry over between tests.
    RootClient() : RecordingContentClient(std::make_shared<CHFakeClient>()) {}

    void retrieveChannelWithChannelId(const std::string& channelId, OptionalJSONBlock success,
                                      FailureBlock failure) override {
        channelRequests.push_back(channelId);
        // The request is recorded before failing, so tests can count refresh attempts even when
        // every one fails with no payload.
        if (failChannel) {
            failure(std::nullopt);
            return;
        }
        RecordingContentClient::retrieveChannelWithChannelId(channelId, std::move(success), std::move(failure));
    }
    // Analytics pixels are kept for inspection instead of being passed to the wrapped client.
    void sendAnalyticsEventWithUrl(const std::string& url) override { pixels.push_back(url); }

    bool failChannel = false;
    std::vector<std::string> channelRequests;
};

// A fresh model and analytics facade, the fixture client, the image loader reset, and the root
// view controller of type `C` shown in a window of the chosen device.
class RootTest : public screens_test::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        useFreshAppState();
        // The previous client is kept so `TearDown` can put it back on the shared gateway.
        previousClient = CHContentGateway::sharedInstance().httpClient();
        CHContentGateway::sharedInstance().setHttpClient(client);
    }
    void TearDown() override {
        // Dismissal runs before the root is released, and `run(0)` lets it complete while the
        // presenter still exists.
        if (root && root->presentedViewController()) {
            root->dismissViewControllerAnimated(false, nullptr);
            run(0);
        }
        root.reset();
        // The ads base controller is cleared after the root is dropped, and the run loop is turned
        // again before the shared singletons are reset.
        CHPlumeAds::setAdsBaseViewController(nullptr);
        run(0);
        CHContentGateway::sharedInstance().setHttpClient(previousClient);
        CHPlume::sharedInstance().setPlumeAnalytics(nullptr);
        CHPlume::sharedInstance().setPlumeIdentityWrapper(nullptr);
        CHModel::resetForTesting();
        ScreensTest::TearDown();
    }

    template <typename C>
    std::shared_ptr<C> build(const Device& device = Device{}) {
        useDevice(device);
        auto controller = CHMainViewControllerCommon::create<C>();
        // Default headings are filled in only when creation left them empty, giving four pages to
        // scroll across.
        if (controller->pageHeadingStrings.empty()) controller->pageHeadingStrings = {"Guide", "Featured", "Channels", "History"};
        root = controller;
        showInWindow(controller);
        return controller;
    }

    // Loads the fixture catalogue and featured channel through the content manager.
    void loadContent() {
        auto& content = CHModel::sharedInstance().contentManager();
        // Both requests go out with no completion; `run(0)` lets the fixture client's replies
        // reach the content manager.
        content.retrieveChannelsWithCompletion(nullptr);
        content.retrieveFeaturedChannelWithCompletion(nullptr);
        run(0);
    }

    CHMainView& mainView() { return root->mainView(); }
    // One page is the scroll view's full frame width, the unit `scrollTo` and the page tests use.
    double pageWidth() { return mainView().contentScrollView->frame().size.width; }

    std::shared_ptr<RootClient> client = std::make_shared<RootClient>();
    std::shared_ptr<CHHttpClient> previousClient;
    std::shared_ptr<CHMainViewControllerCommon> root;
};

} // namespace app_test
