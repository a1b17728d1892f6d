/*
 * Records how a document controller is shown, as an options menu or a preview, and tells a weakly
 * held delegate when it is dismissed. Each instance registers itself in a process-wide list from
 * construction to destruction. The testing hooks use that list to find visible controllers and to
 * drive the dismissals.
 */
#include "host/ui/DocumentInteractionController.h"

#include <algorithm>

#include "host/ui/View.h"
#include "host/ui/ViewController.h"

namespace host::ui {
namespace {

// Every controller alive, so tests can find the ones on screen.
std::vector<DocumentInteractionController*>& liveControllers() {
    // Holds raw pointers, so the list does not keep any controller alive. The destructor removes
    // each entry.
    static auto* controllers = new std::vector<DocumentInteractionController*>;
    return *controllers;
}

} // namespace

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(
    host::base::Url url) {
    return std::make_shared<DocumentInteractionController>(std::move(url));
}

DocumentInteractionController::DocumentInteractionController(host::base::Url url) : m_url(std::move(url)) {
    liveControllers().push_back(this);
}

DocumentInteractionController::~DocumentInteractionController() {
    auto& live = liveControllers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool DocumentInteractionController::presentOptionsMenuFromRect(const Rect& rect, const std::shared_ptr<View>& view,
                                                               bool animated) {
    // Only records where and how the menu was asked for, and always reports success.
    m_menuVisible = true;
    m_menuRect = rect;
    m_menuView = view;
    m_animated = animated;
    return true;
}

bool DocumentInteractionController::presentPreviewAnimated(bool animated) {
    // Requires the controller to be owned by a shared_ptr. The reference keeps it alive while the
    // delegate callbacks run.
    auto self = shared_from_this();
    auto delegate = m_delegate.lock();
    if (!delegate) return false;
    auto controller = delegate->documentInteractionControllerViewControllerForPreview(*this);
    // Returns false with no state changed if there is no delegate or it supplies no view
    // controller.
    if (!controller) return false;
    m_previewController = controller;
    m_previewView = delegate->documentInteractionControllerViewForPreview(*this);
    m_previewRect = delegate->documentInteractionControllerRectForPreview(*this);
    m_previewVisible = true;
    m_animated = animated;
    return true;
}

void DocumentInteractionController::dismissOptionsMenuForTesting() {
    // The flag is cleared before the delegate is told, so a nested dismiss call returns early.
    // Both menu dismissals share this one flag.
    if (!m_menuVisible) return;
    m_menuVisible = false;
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->documentInteractionControllerDidDismissOptionsMenu(*this);
}

void DocumentInteractionController::dismissOpenInMenuForTesting() {
    if (!m_menuVisible) return;
    m_menuVisible = false;
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->documentInteractionControllerDidDismissOpenInMenu(*this);
}

void DocumentInteractionController::endPreviewForTesting() {
    if (!m_previewVisible) return;
    m_previewVisible = false;
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->documentInteractionControllerDidEndPreview(*this);
}

std::vector<std::shared_ptr<DocumentInteractionController>> DocumentInteractionController::visibleControllersForTesting() {
    std::vector<std::shared_ptr<DocumentInteractionController>> result;
    for (auto* controller : liveControllers()) {
        if (!controller->m_menuVisible && !controller->m_previewVisible) continue;
        // A controller not owned by any shared_ptr yields an empty pointer here and is left out.
        if (auto strong = controller->weak_from_this().lock()) result.push_back(std::move(strong));
    }
    return result;
}

} // namespace host::ui
