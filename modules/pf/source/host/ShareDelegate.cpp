/*
 * Shares a file or image path through the platform's document interaction controller, and previews
 * documents by URL. prepare turns the path into an absolute file URL, builds the controller held
 * in m_controller and stores the callback. The options menu (files) or a preview (images) is then
 * shown, and m_imageShared picks which delegate event calls finish, which releases the controller
 * and runs the callback. previewDocumentWithURL keeps a second controller in m_previewController,
 * and the end of that preview releases it without touching the share. Controllers reach this
 * object only through a weak delegate link, so it must be owned by a shared_ptr, as create does.
 */
#include "ShareDelegate.h"

#include <filesystem>
#include <optional>

#include "KeyWindowRoot.h"
#include "host/ui/View.h"

namespace pf {
namespace {

// The file URL of `path` (made absolute against the working folder), or none for an empty path
// or one that no URL can carry.
std::optional<host::base::Url> fileURLWithPath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
    std::string text = "file://";
    // GCC 12 at -O3 takes this string concatenation for an overlapping copy (-Wrestrict), a known
    // false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (const auto& part : absolute.relative_path()) text += "/" + host::base::percentEncode(part.string());
#pragma GCC diagnostic pop
    if (absolute.relative_path().empty()) text += "/";
    return host::base::Url::parse(text);
}

} // namespace

// The key window's root view controller is captured once, weakly, so a later change of root is not
// seen.
ShareDelegate::ShareDelegate() : m_vc(keyWindowRootViewController()) {}

bool ShareDelegate::prepare(const std::string& name, const std::string& path, const char* typeIdentifier,
                            std::function<void()> callback) {
    // The callback is stored before the URL check, so a failing path still replaces any earlier
    // pending callback.
    m_callback = std::move(callback);
    auto url = fileURLWithPath(path);
    if (!url) return false;
    m_controller = host::ui::DocumentInteractionController::interactionControllerWithURL(*url);
    // weak_from_this is empty unless this object is owned by a shared_ptr. The controller never
    // keeps its delegate alive.
    m_controller->setDelegate(weak_from_this());
    m_controller->setName(name);
    m_controller->setUTI(typeIdentifier);
    return true;
}

void ShareDelegate::openFileFromView(const std::shared_ptr<host::ui::View>& view, const std::string& name,
                                     const std::string& path, std::function<void()> callback) {
    // The flag is set before prepare so that the options-menu dismissal, not a preview end, calls
    // finish for this share.
    m_imageShared = false;
    if (!prepare(name, path, "public.content", std::move(callback))) return;
    // Without a view, the menu is anchored to a zero rectangle.
    host::ui::Rect frame = view ? view->frame() : host::ui::Rect();
    m_controller->presentOptionsMenuFromRect(frame, view, true);
}

void ShareDelegate::openImageFromView(const std::shared_ptr<host::ui::View>& view, const std::string& name,
                                      const std::string& path, std::function<void()> callback) {
    (void)view;
    m_imageShared = true;
    if (!prepare(name, path, "public.image", std::move(callback))) return;
    m_controller->presentPreviewAnimated(false);
}

void ShareDelegate::previewDocumentWithURL(const host::base::Url& url) {
    auto controller = host::ui::DocumentInteractionController::interactionControllerWithURL(url);
    controller->setDelegate(weak_from_this());
    // The controller is stored only so it lives until its preview ends. It is separate from
    // m_controller, so a share's finish cannot release it.
    m_previewController = controller;
    controller->presentPreviewAnimated(true);
}

std::shared_ptr<host::ui::ViewController> ShareDelegate::documentInteractionControllerViewControllerForPreview(
    host::ui::DocumentInteractionController& controller) {
    (void)controller;
    return m_vc.lock();
}

std::shared_ptr<host::ui::View> ShareDelegate::documentInteractionControllerViewForPreview(
    host::ui::DocumentInteractionController& controller) {
    (void)controller;
    auto vc = m_vc.lock();
    return vc ? vc->view() : nullptr;
}

host::ui::Rect ShareDelegate::documentInteractionControllerRectForPreview(
    host::ui::DocumentInteractionController& controller) {
    auto view = documentInteractionControllerViewForPreview(controller);
    return view ? view->frame() : host::ui::Rect();
}

void ShareDelegate::finish() {
    m_controller.reset();
    // The callback is moved out and cleared before the call. It therefore runs once, and a
    // callback that starts a new share keeps its new m_callback.
    auto callback = std::move(m_callback);
    m_callback = nullptr;
    if (callback) callback();
}

void ShareDelegate::documentInteractionControllerDidEndPreview(host::ui::DocumentInteractionController& controller) {
    // Preview ends are told apart by controller address. The previewDocumentWithURL controller is
    // dropped without running the share callback.
    if (m_previewController.get() == &controller) {
        m_previewController.reset();
        return;
    }
    if (m_imageShared) finish();
}

void ShareDelegate::documentInteractionControllerDidDismissOptionsMenu(
    host::ui::DocumentInteractionController& controller) {
    (void)controller;
    if (!m_imageShared) finish();
}

void ShareDelegate::documentInteractionControllerDidDismissOpenInMenu(
    host::ui::DocumentInteractionController& controller) {
    (void)controller;
}

std::shared_ptr<DocumentSharing> DocumentSharing::create() {
    return std::make_shared<ShareDelegate>();
}

void ShareDelegate::shareFile(const std::string& name, const std::string& path, std::function<void()> callback) {
    auto root = m_vc.lock();
    openFileFromView(root ? root->view() : nullptr, name, path, std::move(callback));
}

void ShareDelegate::shareImage(const std::string& name, const std::string& path, std::function<void()> callback) {
    auto root = m_vc.lock();
    openImageFromView(root ? root->view() : nullptr, name, path, std::move(callback));
}

void ShareDelegate::previewDocument(const std::string& url) {
    // A URL that does not parse shows nothing.
    if (auto parsed = host::base::Url::parse(url)) previewDocumentWithURL(*parsed);
}

} // namespace pf
