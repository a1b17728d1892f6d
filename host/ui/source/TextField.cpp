/*
 * Keeps a text field's editing state: one process-wide first-responder slot, UTF-8 text addressed
 * through UTF-16 ranges, and testing entry points that edit the text the way typing would.
 * becomeFirstResponder and resignFirstResponder move that shared weak slot, consult the delegate
 * and fire the editing-began or editing-ended control events. The ForTesting editors convert a
 * UTF-16 range to bytes, let the delegate veto, then replace the bytes and announce the change.
 * Display helpers choose between placeholder, plain and masked text, and shrink the font to fit
 * the room left beside the right view.
 */
#include "host/ui/TextField.h"

#include <algorithm>

#include "host/base/NotificationCenter.h"

namespace host::ui {
namespace {

// One slot shared by every field, allocated once and never freed. It is held weakly, so a
// destroyed field stops being first responder without anyone clearing the slot.
std::weak_ptr<TextField>& firstResponder() {
    static auto* field = new std::weak_ptr<TextField>;
    return *field;
}

// The length in bytes of the UTF-8 sequence starting at `i`, and its UTF-16 length; an invalid
// byte counts as one byte and one unit.
std::pair<size_t, size_t> stepAt(const std::string& text, size_t i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Lead byte classes: below 0x80 is one byte, 110xxxxx is two, 1110xxxx is three and 11110xxx
    // is four. Anything else, such as a stray continuation byte, counts as one.
    size_t bytes = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the string falls back to one byte, so the walk always moves
    // forward.
    if (i + bytes > text.size()) return {1, 1};
    for (size_t k = 1; k < bytes; ++k) {
        // Every trailing byte must have the form 10xxxxxx, or the lead byte is counted alone.
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return {1, 1};
    }
    // Four-byte sequences need a surrogate pair in UTF-16, so they count as 2 units; shorter ones
    // count as 1.
    return {bytes, bytes == 4 ? 2 : 1};
}

} // namespace

// Example: "a" followed by a 4-byte character is 5 bytes and 3 units.
size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        auto [bytes, u] = stepAt(text, i);
        i += bytes;
        units += u;
    }
    return units;
}

// Walks the text while counting UTF-16 units and records the byte offsets where the count reaches
// the range's start and end. Returns nullopt if start plus length overflows, if either end lies
// past the text, or if a boundary falls inside a surrogate pair, since the count jumps by 2 there.
// Example: for "a" plus a 4-byte character, {1,2} gives byte start 1 and length 4, while {2,1}
// gives nullopt.
std::optional<std::pair<size_t, size_t>> utf8RangeOfUtf16(const std::string& text, TextRange range) {
    if (range.location > SIZE_MAX - range.length) return std::nullopt;
    size_t end = range.location + range.length;
    std::optional<size_t> startByte, endByte;
    size_t units = 0, i = 0;
    while (true) {
        // For a zero-length range, both offsets are set in the same iteration.
        if (units == range.location && !startByte) startByte = i;
        if (units == end) {
            endByte = i;
            break;
        }
        // Stops at the end of the text, or once the count has passed the range's end without
        // landing on it.
        if (i >= text.size() || units > end) break;
        auto [bytes, u] = stepAt(text, i);
        i += bytes;
        units += u;
    }
    if (!startByte || !endByte) return std::nullopt;
    return std::make_pair(*startByte, *endByte - *startByte);
}

// The old right view is detached before the new one is added. Passing null just removes it.
void TextField::setRightView(std::shared_ptr<View> view) {
    if (m_rightView) m_rightView->removeFromSuperview();
    m_rightView = std::move(view);
    if (m_rightView) addSubview(m_rightView);
    setNeedsLayout();
}

std::string TextField::displayedText() const {
    // Empty text shows the placeholder, even in secure mode. Secure text shows one copy of the
    // three-byte sequence per UTF-16 unit, so a 4-byte character shows two.
    if (m_text.empty()) return m_placeholder;
    if (!m_secure) return m_text;
    std::string bullets;
    for (size_t i = 0, n = utf16Length(m_text); i < n; ++i) bullets += "\xE2\x80\xA2";
    return bullets;
}

std::shared_ptr<TextField> TextField::currentFirstResponder() { return firstResponder().lock(); }

// Compares addresses, so only the object currently held in the slot answers true.
bool TextField::isFirstResponder() const { return firstResponder().lock().get() == this; }

// Order of checks: if already first, succeed at once. Then canBecomeFirstResponder and the
// delegate's shouldBeginEditing may refuse. Then the current first responder must resign, and if
// it refuses this call fails too. Only after all that does the slot change, editing-did-begin
// fire, and textFieldDidBeginEditing run.
bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // Needs the field to be owned by a shared_ptr. The local reference keeps it alive through the
    // delegate and action callbacks.
    auto self = std::static_pointer_cast<TextField>(shared_from_this());
    auto delegate = m_delegate.lock();
    if (delegate && !delegate->textFieldShouldBeginEditing(*this)) return false;
    if (auto current = firstResponder().lock(); current && !current->resignFirstResponder()) return false;
    firstResponder() = self;
    sendActionsForControlEvents(CONTROL_EVENT_EDITING_DID_BEGIN);
    if (delegate) delegate->textFieldDidBeginEditing(*this);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto self = shared_from_this();
    auto delegate = m_delegate.lock();
    // If shouldEndEditing refuses, the field stays first responder. That also makes
    // becomeFirstResponder on any other field fail.
    if (delegate && !delegate->textFieldShouldEndEditing(*this)) return false;
    firstResponder().reset();
    sendActionsForControlEvents(CONTROL_EVENT_EDITING_DID_END);
    if (delegate) delegate->textFieldDidEndEditing(*this);
    return true;
}

// The range is checked once before the delegate is asked and once after, in UTF-16 units. A range
// that doesn't map to whole characters returns false, and nothing changes or is sent.
bool TextField::replaceRangeForTesting(TextRange range, const std::string& replacement) {
    auto bytes = utf8RangeOfUtf16(m_text, range);
    if (!bytes) return false;
    auto self = shared_from_this();
    auto delegate = m_delegate.lock();
    if (delegate && !delegate->shouldChangeCharactersInRange(*this, range, replacement)) return false;
    // The delegate may have changed the text itself; check the range again.
    bytes = utf8RangeOfUtf16(m_text, range);
    if (!bytes) return false;
    // The replacement happens in bytes, using the converted range.
    m_text.replace(bytes->first, bytes->second, replacement);
    // The control event goes out first, then the default-center notification. Neither says what
    // range changed.
    sendActionsForControlEvents(CONTROL_EVENT_EDITING_CHANGED);
    host::base::NotificationCenter::defaultCenter().post(TEXT_FIELD_TEXT_DID_CHANGE_NOTIFICATION);
    return true;
}

bool TextField::typeTextForTesting(const std::string& text) {
    // Appends by replacing an empty range at the current UTF-16 length.
    return replaceRangeForTesting({utf16Length(m_text), 0}, text);
}

// Walks to the last character to learn its UTF-16 width, then deletes that many units at the end,
// so a surrogate pair goes as a whole. Example: "a" plus a 4-byte character gives units 3 and
// lastUnits 2, so the range is {1,2}.
bool TextField::deleteBackwardForTesting() {
    if (m_text.empty()) return false;
    size_t last = 0, lastUnits = 0, units = 0;
    for (size_t i = 0; i < m_text.size();) {
        auto [bytes, u] = stepAt(m_text, i);
        last = i;
        lastUnits = u;
        i += bytes;
        units += u;
    }
    (void)last;
    return replaceRangeForTesting({units - lastUnits, lastUnits}, "");
}

// shouldReturn can veto. Otherwise only did-end-on-exit is sent, and the field stays first
// responder.
void TextField::pressReturnForTesting() {
    auto self = shared_from_this();
    auto delegate = m_delegate.lock();
    if (delegate && !delegate->textFieldShouldReturn(*this)) return;
    sendActionsForControlEvents(CONTROL_EVENT_EDITING_DID_END_ON_EXIT);
}

void TextField::touchesEnded(const Touches& touches) {
    Control::touchesEnded(touches);
    // Takes focus only when the first touch lifts inside the bounds.
    if (!touches.empty() && bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

// No right view means false in every mode. Otherwise ALWAYS shows it, WHILE_EDITING shows it only
// while editing, and UNLESS_EDITING shows it only while not editing.
bool TextField::rightViewShows() const {
    if (!m_rightView) return false;
    bool editing = isEditing();
    return m_rightViewMode == ViewMode::ALWAYS || (m_rightViewMode == ViewMode::WHILE_EDITING && editing) ||
           (m_rightViewMode == ViewMode::UNLESS_EDITING && !editing);
}

Rect TextField::textRect() const {
    // Inset by 2 horizontally. A showing right view's width comes off the right side, and the
    // width never drops below 0.
    Rect inner = bounds().insetBy(2, 0);
    if (rightViewShows()) {
        double width = std::max(0.0, inner.width() - m_rightView->bounds().width());
        inner = Rect(inner.minX(), inner.minY(), width, inner.height());
    }
    return inner;
}

// Only when adjustsFontSize is on and the shown text is wider than textRect is the point size
// scaled by room/width, floored at m_minimumFontSize. Example: 20-point text 300 wide with 200 of
// room gives about 13.3 points. Placeholder text counts too.
Font TextField::effectiveFont() const {
    if (!m_adjustsFontSize) return m_font;
    std::string shown = displayedText();
    if (shown.empty()) return m_font;
    double width = measureText({TextRun{shown, m_font, m_textColor, std::nullopt}}, 0, 1).width;
    double room = textRect().width();
    if (width <= room || width == 0) return m_font;
    return m_font.fontWithSize(std::max(m_minimumFontSize, m_font.pointSize * room / width));
}

// Hides the right view when its mode says so. It keeps its own size, is pinned to the right edge
// and is centred vertically.
void TextField::layoutSubviews() {
    if (!m_rightView) return;
    m_rightView->setHidden(!rightViewShows());
    Size size = m_rightView->bounds().size;
    m_rightView->setFrame(Rect(bounds().width() - size.width, (bounds().height() - size.height) / 2, size.width,
                               size.height));
}

} // namespace host::ui
