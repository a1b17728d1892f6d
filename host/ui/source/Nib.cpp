/*
 * Keeps a process-wide table of named view builders. Loading a name runs its builder with the
 * given owner, then wakes every returned view tree bottom up, each child before its parent.
 */
#include "host/ui/Nib.h"

#include <map>

namespace host::ui {
namespace {

std::map<std::string, Nib::Builder>& builders() {
    // Allocated once and never deleted, so the table is still usable during static destruction.
    static auto* map = new std::map<std::string, Nib::Builder>;
    return *map;
}

// Copies the subview list first, so an awakeFromNib that changes subviews does not disturb the
// walk.
void awake(const std::shared_ptr<View>& view) {
    auto children = view->subviews();
    for (auto& child : children) awake(child);
    view->awakeFromNib();
}

} // namespace

// Registering a name again replaces its builder.
void Nib::registerBuilder(const std::string& name, Builder builder) { builders()[name] = std::move(builder); }

bool Nib::exists(const std::string& name) { return builders().count(name) != 0; }

std::vector<std::shared_ptr<View>> Nib::loadNibNamed(const std::string& name, void* owner) {
    auto it = builders().find(name);
    // An unknown name or an empty builder yields no views.
    if (it == builders().end() || !it->second) return {};
    Builder builder = it->second; // a copy: the builder may register others
    auto views = builder(owner);
    for (auto& view : views) {
        if (view) awake(view);
    }
    return views;
}

void Nib::unregisterAllForTesting() { builders().clear(); }

} // namespace host::ui
