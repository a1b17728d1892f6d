#pragma once

#include <memory>

#include "host/ui/View.h"

namespace host::ui {

// Recognises a gesture from the touches of its view (defined with the touch handling).
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    virtual ~GestureRecognizer() = default;
    std::shared_ptr<View> view() const { return m_view ? m_view->weak_from_this().lock() : nullptr; }

    // Used by views.
    void setViewInternal(View* view) { m_view = view; }
    virtual void resetInternal() {}

private:
    View* m_view = nullptr;
};

} // namespace host::ui
