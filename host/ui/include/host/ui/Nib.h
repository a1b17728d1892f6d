#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/View.h"

namespace host::ui {

// Interface files, made in code: a builder registered under a nib name makes the nib's
// top-level views and fills the outlets (of the views or of `owner`); loading then calls
// `awakeFromNib` on every view it made, children before their parents. Main thread only.
class Nib {
public:
    using Builder = std::function<std::vector<std::shared_ptr<View>>(void* owner)>;

    static void registerBuilder(const std::string& name, Builder builder);
    static bool exists(const std::string& name);
    // The top-level views of the nib; empty when no builder has the name.
    static std::vector<std::shared_ptr<View>> loadNibNamed(const std::string& name, void* owner);
    static void unregisterAllForTesting();
};

} // namespace host::ui
