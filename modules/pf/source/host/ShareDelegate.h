#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/ui/DocumentInteractionController.h"
#include "host/ui/ViewController.h"
#include "pf/DocumentSharing.h"

namespace pf {

// Offers a file or an image to other applications through the platform's document interaction
// controller and runs a callback when the user is done. It answers the preview's questions with
// the root view controller it found at construction, which it does not keep alive. Owned by a
// std::shared_ptr (the controllers link back to it weakly). Main thread only.
class ShareDelegate : public DocumentSharing,
                      public host::ui::DocumentInteractionControllerDelegate,
                      public std::enable_shared_from_this<ShareDelegate> {
public:
    ShareDelegate();

    // Shows the options menu for the file at `path`, from `view`'s frame in `view`, animated;
    // `callback` runs once when the menu is dismissed. A path that gives no file URL shows
    // nothing and never runs the callback.
    void openFileFromView(const std::shared_ptr<host::ui::View>& view, const std::string& name, const std::string& path,
                          std::function<void()> callback);
    // The same for an image, shown as a preview (not animated); `callback` runs once when the
    // preview ends.
    void openImageFromView(const std::shared_ptr<host::ui::View>& view, const std::string& name, const std::string& path,
                           std::function<void()> callback);
    // Shows an animated preview of `url` with a controller of its own, kept until its preview
    // ends.
    void previewDocumentWithURL(const host::base::Url& url);

    // The same from the root view controller's view.
    void shareFile(const std::string& name, const std::string& path, std::function<void()> callback) override;
    void shareImage(const std::string& name, const std::string& path, std::function<void()> callback) override;
    void previewDocument(const std::string& url) override;

    // The preview's data source: the root view controller, its view and that view's frame; none
    // and a zero rectangle once the controller is gone.
    std::shared_ptr<host::ui::ViewController> documentInteractionControllerViewControllerForPreview(
        host::ui::DocumentInteractionController& controller) override;
    std::shared_ptr<host::ui::View> documentInteractionControllerViewForPreview(
        host::ui::DocumentInteractionController& controller) override;
    host::ui::Rect documentInteractionControllerRectForPreview(host::ui::DocumentInteractionController& controller) override;

    void documentInteractionControllerDidEndPreview(host::ui::DocumentInteractionController& controller) override;
    void documentInteractionControllerDidDismissOptionsMenu(host::ui::DocumentInteractionController& controller) override;
    void documentInteractionControllerDidDismissOpenInMenu(host::ui::DocumentInteractionController& controller) override;

    const std::shared_ptr<host::ui::DocumentInteractionController>& controller() const { return m_controller; }
    void setController(std::shared_ptr<host::ui::DocumentInteractionController> controller) {
        m_controller = std::move(controller);
    }

private:
    // Makes the controller for `path` into m_controller; false when the path gives no URL.
    bool prepare(const std::string& name, const std::string& path, const char* typeIdentifier,
                 std::function<void()> callback);
    // Releases m_controller and runs the callback once (an empty one is skipped).
    void finish();

    std::weak_ptr<host::ui::ViewController> m_vc;
    std::function<void()> m_callback;
    bool m_imageShared = false;
    std::shared_ptr<host::ui::DocumentInteractionController> m_controller;
    // The controller of previewDocumentWithURL, until its preview ends.
    std::shared_ptr<host::ui::DocumentInteractionController> m_previewController;
};

} // namespace pf
