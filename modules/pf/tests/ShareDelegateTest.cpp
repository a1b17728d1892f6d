/*
 * Checks ShareDelegate, which opens a file in an options menu anchored at a given view, or an
 * image in a preview presented from the root controller. In both cases the helper keeps the
 * document controller it created until the menu is dismissed or the preview ends. It then runs the
 * caller's callback once and drops the controller. The fixture adds a button to the root view as
 * the anchor and counts callback runs. visible() lists the document controllers now showing, so
 * tests can check that nothing appeared or that a preview's controller stays alive.
 */
#include "host/ShareDelegate.h"

#include <memory>

#include "ViewHelperTestSupport.h"
#include "host/ui/DocumentInteractionController.h"
#include "host/ui/View.h"

namespace pf {
namespace {

using host::ui::DocumentInteractionController;

class ShareDelegateTest : public ViewHelperTest {
protected:
    void SetUp() override {
        ViewHelperTest::SetUp();
        share = std::make_shared<ShareDelegate>();
        // The anchor view sits in the root view's hierarchy before any menu is presented from it,
        // and its frame is the rectangle the menu is expected to use.
        root->view()->addSubview(button);
    }

    // Each callback handed to the helper increments the same counter, so a count above one means
    // the helper ran a callback twice.
    std::function<void()> counting() {
        return [this] { ++callbacks; };
    }
    static std::vector<std::shared_ptr<DocumentInteractionController>> visible() {
        return DocumentInteractionController::visibleControllersForTesting();
    }

    std::shared_ptr<ShareDelegate> share;
    std::shared_ptr<host::ui::View> button = std::make_shared<host::ui::View>(host::ui::Rect(10, 20, 44, 30));
    int callbacks = 0;
};

TEST_F(ShareDelegateTest, AFileOpensTheOptionsMenuAndItsDismissalRunsTheCallbackOnce) {
    // The space in the path comes back percent-encoded as %20 in the file URL the controller
    // holds.
    share->openFileFromView(button, "Episode guide", "/data/guides/episode 1.pdf", counting());
    auto controller = share->controller();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->url().absoluteString(), "file:///data/guides/episode%201.pdf");
    EXPECT_EQ(controller->name(), "Episode guide");
    // A file is typed as public.content, while an image in the next test is typed as public.image.
    EXPECT_EQ(controller->UTI(), "public.content");
    EXPECT_TRUE(controller->isOptionsMenuVisible());
    EXPECT_EQ(controller->menuRect(), host::ui::Rect(10, 20, 44, 30));
    EXPECT_EQ(controller->menuView(), button);
    EXPECT_TRUE(controller->lastPresentationAnimated());

    // The other events of a file open do nothing.
    share->documentInteractionControllerDidEndPreview(*controller);
    share->documentInteractionControllerDidDismissOpenInMenu(*controller);
    // The preview-end and open-in events leave both the count and the held controller unchanged;
    // for a file only the options-menu dismissal counts.
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(share->controller(), controller);

    controller->dismissOptionsMenuForTesting();
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(share->controller());
    // The held controller is already gone, so a second dismissal event for it runs nothing more.
    share->documentInteractionControllerDidDismissOptionsMenu(*controller);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(ShareDelegateTest, AnImageOpensAPreviewFromTheRootControllerAndItsEndRunsTheCallbackOnce) {
    share->openImageFromView(button, "Drawing", "/data/drawing.png", counting());
    auto controller = share->controller();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->UTI(), "public.image");
    EXPECT_TRUE(controller->isPreviewVisible());
    EXPECT_FALSE(controller->isOptionsMenuVisible());
    EXPECT_FALSE(controller->lastPresentationAnimated());
    EXPECT_EQ(controller->previewViewController(), root);
    EXPECT_EQ(controller->previewView(), root->view());
    EXPECT_EQ(controller->previewRect(), root->view()->frame());

    // For an image the menu events are ignored; only the end of the preview runs the callback and
    // releases the controller.
    share->documentInteractionControllerDidDismissOptionsMenu(*controller);
    share->documentInteractionControllerDidDismissOpenInMenu(*controller);
    EXPECT_EQ(callbacks, 0);

    controller->endPreviewForTesting();
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(share->controller());
}

TEST_F(ShareDelegateTest, APathThatGivesNoURLShowsNothing) {
    // An empty path gives no URL, so neither call creates, holds or shows a controller or runs its
    // callback.
    share->openFileFromView(button, "Nothing", "", counting());
    share->openImageFromView(button, "Nothing", "", counting());
    EXPECT_FALSE(share->controller());
    EXPECT_TRUE(visible().empty());
    EXPECT_EQ(callbacks, 0);
}

TEST_F(ShareDelegateTest, AnEmptyCallbackIsSkipped) {
    // A null callback is skipped at dismissal, and the controller is still released.
    share->openFileFromView(button, "Guide", "/data/guide.pdf", nullptr);
    ASSERT_TRUE(share->controller());
    share->controller()->dismissOptionsMenuForTesting();
    EXPECT_FALSE(share->controller());
}

TEST_F(ShareDelegateTest, APreviewOfAnyURLKeepsItsControllerUntilThePreviewEnds) {
    share->previewDocumentWithURL(*host::base::Url::parse("https://example.com/leaflet.pdf"));
    auto shown = visible();
    ASSERT_EQ(shown.size(), 1u);
    // Once the test's own list is cleared, only the helper keeps this controller alive. It is not
    // the one controller() returns, and it expires as soon as the preview ends.
    std::weak_ptr<DocumentInteractionController> weak = shown[0];
    shown.clear();
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(weak.lock()->lastPresentationAnimated());
    EXPECT_FALSE(share->controller()); // not the open's controller

    weak.lock()->endPreviewForTesting();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(callbacks, 0);
}

TEST_F(ShareDelegateTest, OnceTheRootControllerIsGoneThePreviewGetsNoneAndAZeroRectangle) {
    // With the root controller replaced and released, the preview has nothing to present from: the
    // delegate answers a null view and a zero rectangle.
    window->setRootViewController(std::make_shared<host::ui::ViewController>());
    root.reset();
    run();
    share->openImageFromView(button, "Drawing", "/data/drawing.png", counting());
    auto controller = share->controller();
    ASSERT_TRUE(controller);
    EXPECT_FALSE(controller->isPreviewVisible());
    EXPECT_FALSE(share->documentInteractionControllerViewForPreview(*controller));
    EXPECT_EQ(share->documentInteractionControllerRectForPreview(*controller), host::ui::Rect());
}

TEST_F(ShareDelegateTest, AMenuThatOutlivesTheHelperEndsSilently) {
    share->openFileFromView(button, "Guide", "/data/guide.pdf", counting());
    auto controller = share->controller();
    // With the helper destroyed first, the later dismissal reaches no callback.
    share.reset();
    controller->dismissOptionsMenuForTesting();
    EXPECT_EQ(callbacks, 0);
}

} // namespace
} // namespace pf
