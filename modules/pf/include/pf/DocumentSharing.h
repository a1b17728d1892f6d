#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pf {

// Offers a file or an image to other applications through the platform's document interaction
// controller, over the view of the key window's root view controller as it was at creation, and
// runs a callback when the user is done. Main thread only.
class DocumentSharing {
public:
    static std::shared_ptr<DocumentSharing> create();
    virtual ~DocumentSharing() = default;

    // Shows the options menu for the file at `path` under the document name `name`, animated;
    // `callback` runs once when the menu is dismissed. A path that gives no file URL shows nothing
    // and never runs the callback.
    virtual void shareFile(const std::string& name, const std::string& path, std::function<void()> callback) = 0;
    // The same for an image, shown as a preview; `callback` runs once when the preview ends.
    virtual void shareImage(const std::string& name, const std::string& path, std::function<void()> callback) = 0;
    // Shows an animated preview of the document at `url`; nothing when `url` is not a URL.
    virtual void previewDocument(const std::string& url) = 0;
};

} // namespace pf
