#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/base/Url.h"
#include "host/ui/Geometry.h"

namespace host::ui {

class DocumentInteractionController;
class View;
class ViewController;

// What the document interaction controller asks and tells. The preview questions are asked when a
// preview is presented. Main thread only.
class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    // The controller the preview is presented from; none refuses the preview.
    virtual std::shared_ptr<ViewController> documentInteractionControllerViewControllerForPreview(
        DocumentInteractionController& controller) {
        (void)controller;
        return nullptr;
    }
    // The view and rectangle the preview animates from.
    virtual std::shared_ptr<View> documentInteractionControllerViewForPreview(DocumentInteractionController& controller) {
        (void)controller;
        return nullptr;
    }
    virtual Rect documentInteractionControllerRectForPreview(DocumentInteractionController& controller) {
        (void)controller;
        return Rect();
    }
    virtual void documentInteractionControllerDidEndPreview(DocumentInteractionController& controller) { (void)controller; }
    virtual void documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController& controller) {
        (void)controller;
    }
    virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController& controller) {
        (void)controller;
    }
};

// Offers a file to other applications: an options menu shown from a rectangle in a view, or a
// full-screen preview. Nothing is opened on Linux: the controller records what it shows, and a
// test ends the menu or the preview. The caller keeps the controller alive while it shows
// something; it holds itself only while it calls its delegate. Main thread only.
class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
public:
    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(host::base::Url url);
    explicit DocumentInteractionController(host::base::Url url);
    ~DocumentInteractionController();
    DocumentInteractionController(const DocumentInteractionController&) = delete;
    DocumentInteractionController& operator=(const DocumentInteractionController&) = delete;

    const host::base::Url& url() const { return m_url; }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    // The document's type identifier, such as "public.content".
    const std::string& UTI() const { return m_uti; }
    void setUTI(std::string uti) { m_uti = std::move(uti); }
    // Not owned: a delegate that is gone hears nothing.
    void setDelegate(std::weak_ptr<DocumentInteractionControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // Shows the options menu pointing at `rect` of `view`. Returns true.
    bool presentOptionsMenuFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool animated);
    // Asks the delegate the preview questions and shows the preview; false, with nothing shown,
    // when the delegate gives no controller to present from.
    bool presentPreviewAnimated(bool animated);

    bool isOptionsMenuVisible() const { return m_menuVisible; }
    bool isPreviewVisible() const { return m_previewVisible; }
    // What the last presentation was given or answered.
    const Rect& menuRect() const { return m_menuRect; }
    std::shared_ptr<View> menuView() const { return m_menuView.lock(); }
    bool lastPresentationAnimated() const { return m_animated; }
    std::shared_ptr<ViewController> previewViewController() const { return m_previewController.lock(); }
    std::shared_ptr<View> previewView() const { return m_previewView.lock(); }
    const Rect& previewRect() const { return m_previewRect; }

    // The user ends the options menu, the open-in menu or the preview: it goes away and the
    // delegate hears it. Nothing when that is not shown (the open-in menu is part of the options
    // menu).
    void dismissOptionsMenuForTesting();
    void dismissOpenInMenuForTesting();
    void endPreviewForTesting();
    // The live controllers that show a menu or a preview, oldest first.
    static std::vector<std::shared_ptr<DocumentInteractionController>> visibleControllersForTesting();

private:
    host::base::Url m_url;
    std::string m_name;
    std::string m_uti;
    std::weak_ptr<DocumentInteractionControllerDelegate> m_delegate;
    bool m_menuVisible = false;
    bool m_previewVisible = false;
    bool m_animated = false;
    Rect m_menuRect;
    std::weak_ptr<View> m_menuView;
    std::weak_ptr<ViewController> m_previewController;
    std::weak_ptr<View> m_previewView;
    Rect m_previewRect;
};

} // namespace host::ui
