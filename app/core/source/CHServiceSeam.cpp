/*
 * Provides one process-wide CHServiceSeam. A seam installed with setShared replaces the default,
 * and passing null returns shared() to a default instance that is created once.
 */
#include "app/core/CHServiceSeam.h"

namespace {

std::shared_ptr<CHServiceSeam>& installedSeam() {
    // Allocated and never destroyed, so shared() and setShared keep working during static
    // destruction.
    static auto* seam = new std::shared_ptr<CHServiceSeam>;
    return *seam;
}

} // namespace

CHServiceSeam& CHServiceSeam::shared() {
    static auto* fallback = new CHServiceSeam;
    auto& seam = installedSeam();
    return seam ? *seam : *fallback;
}

void CHServiceSeam::setShared(std::shared_ptr<CHServiceSeam> seam) { installedSeam() = std::move(seam); }
