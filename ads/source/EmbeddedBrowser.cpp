/*
 * Keeps one process-wide browser maker behind a mutex; make copies it under the lock and calls it
 * outside, returning null while none is set.
 */
#include "ads/detail/EmbeddedBrowser.h"

#include <mutex>
#include <utility>

namespace kcs::ads {

namespace {

std::mutex g_makerMutex;

EmbeddedBrowser::Maker& installedMaker() {
    static EmbeddedBrowser::Maker maker;
    return maker;
}

} // namespace

void EmbeddedBrowser::setMaker(Maker maker) {
    std::lock_guard lock(g_makerMutex);
    installedMaker() = std::move(maker);
}

lang::Ptr<EmbeddedBrowser> EmbeddedBrowser::make(const std::function<void()>& onHidden) {
    Maker maker;
    {
        std::lock_guard lock(g_makerMutex);
        // Copying lets the maker run unlocked, so it may itself call setMaker.
        maker = installedMaker();
    }
    return maker ? maker(onHidden) : nullptr;
}

} // namespace kcs::ads
