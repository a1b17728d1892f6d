#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "host/ui/View.h"

namespace host::ui {

// A thin horizontal bar that fills from the left with the progress. Main thread only.
class ProgressView : public View {
public:
    // The bar's own height in points, whatever the frame asked for.
    static constexpr double BAR_HEIGHT = 2;

    ProgressView() : View(Rect{0, 0, 0, BAR_HEIGHT}) { setUserInteractionEnabled(false); }
    std::string className() const override { return "ProgressView"; }
    std::string dumpText() const override { return std::to_string(static_cast<int>(std::lround(m_progress * 100))) + "%"; }

    // From 0 to 1; values outside are clamped, NaN counts as 0.
    float progress() const { return m_progress; }
    void setProgress(float progress) {
        m_progress = std::isnan(progress) ? 0.0f : progress < 0 ? 0.0f : progress > 1 ? 1.0f : progress;
    }
    // The colour of the filled part; none for the default.
    std::optional<Color> progressTintColor() const { return m_tint; }
    void setProgressTintColor(std::optional<Color> color) { m_tint = color; }

private:
    float m_progress = 0;
    std::optional<Color> m_tint;
};

} // namespace host::ui
