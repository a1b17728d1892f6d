/*
 * Acts as a web view that never fetches: it logs loads and scripts and plays load events on main
 * run-loop turns. Each way of loading asks the delegate first; begin() then cancels any pending
 * load, logs a LoadRecord, stores the new Load under a fresh id and posts start(). start() looks
 * up the process-wide PageScript for the URL, schedules complete() after its latency unless the
 * load is held, and reports the start. complete() moves the document into m_shown and the history.
 * Posted tasks hold the view weakly and carry the load id, so tasks of a replaced or cancelled
 * load do nothing.
 */
#include "host/web/WebView.h"

#include <algorithm>
#include <cctype>

#include "host/base/RunLoop.h"
#include "host/base/ThreadAnnotations.h"
#include "host/base/Url.h"
#include "host/device/Device.h"
#include "host/ui/Canvas.h"
#include "host/ui/GestureRecognizer.h"

namespace host::web {
namespace {

// The page that a load of HTML without a base shows.
constexpr const char* BLANK_URL = "about:blank";

// Page scripts keyed by exact URL text and answers keyed by exact script text, shared by every
// view and guarded by the mutex.
struct Scripts {
    host::base::Mutex mutex;
    std::map<std::string, PageScript> pages TESSEL_GUARDED_BY(mutex);
    std::map<std::string, std::string> answers TESSEL_GUARDED_BY(mutex);
};

// Never deleted, so it stays usable even from calls made while statics are being destroyed.
Scripts& scripts() {
    static Scripts* s = new Scripts;
    return *s;
}

std::optional<PageScript> pageScript(const std::string& url) {
    auto& s = scripts();
    host::base::MutexLock lock(s.mutex);
    auto it = s.pages.find(url);
    if (it == s.pages.end()) return std::nullopt;
    return it->second;
}

// Raw pointers to every view built, in order of construction; setUp adds and the destructor
// removes.
std::vector<WebView*>& liveViews() {
    static auto* views = new std::vector<WebView*>;
    return *views;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text of the first <title> element, trimmed; empty when there is none.
std::string htmlTitle(const std::string& html) {
    // Searches a lower-cased copy but cuts from the original, so the title keeps its case;
    // byte-wise lowering keeps every position the same.
    const std::string low = lower(html);
    size_t open = low.find("<title");
    while (open != std::string::npos) {
        // "<title" is six characters; only '>' or a blank after it counts, so "<titlebar>" is
        // skipped, and at the end of the text the next search returns npos.
        const char next = open + 6 < low.size() ? low[open + 6] : '\0';
        if (next == '>' || std::isspace(static_cast<unsigned char>(next))) break;
        open = low.find("<title", open + 6);
    }
    if (open == std::string::npos) return {};
    // The first '>' after the tag ends it, skipping attributes: "<TITLE lang=en> Home </title>"
    // gives "Home".
    const size_t begin = low.find('>', open);
    if (begin == std::string::npos) return {};
    const size_t end = low.find("</title", begin);
    if (end == std::string::npos) return {};
    return trim(html.substr(begin + 1, end - begin - 1));
}

} // namespace

WebError WebError::cancelled() {
    return {URL_ERROR_DOMAIN, URL_ERROR_CANCELLED, "cancelled"};
}

std::string originOfUrl(const std::string& url) {
    auto parsed = host::base::Url::parse(url);
    if (!parsed || !parsed->scheme()) return "null";
    const std::string scheme = lower(*parsed->scheme());
    if (scheme == "file") return "file://";
    if (!parsed->host() || parsed->host()->empty()) return "null";
    std::string origin = scheme + "://" + lower(*parsed->host());
    // GCC 12 at -O3 takes this string concatenation for an overlapping copy (-Wrestrict), a known
    // false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    if (parsed->port()) origin += ":" + std::to_string(*parsed->port());
#pragma GCC diagnostic pop
    return origin;
}

WebView::WebView() {
    setUp();
}

WebView::WebView(const host::ui::Rect& frame) : View(frame) {
    setUp();
}

// Removes every entry for this view so liveViewsForTesting never meets a destroyed one.
WebView::~WebView() {
    auto& views = liveViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

// Registers the view before any shared owner exists. The scroll view is sized to the bounds at
// construction and grows with the view through its autoresizing mask.
void WebView::setUp() {
    liveViews().push_back(this);
    m_scrollView = std::make_shared<WebScrollView>();
    m_scrollView->setFrame(host::ui::Rect(0, 0, bounds().width(), bounds().height()));
    m_scrollView->setAutoresizingMask(host::ui::FLEXIBLE_WIDTH | host::ui::FLEXIBLE_HEIGHT);
    // The page's own long press (its link menu); code that wants none switches it off.
    m_longPress = std::make_shared<host::ui::LongPressGestureRecognizer>();
    m_scrollView->addGestureRecognizer(m_longPress);
    addSubview(m_scrollView);
}

// Empty until a load has finished, even while one is loading.
std::string WebView::dumpText() const {
    if (!m_shown) return "";
    const std::string title = titleOf(*m_shown);
    return title.empty() ? documentUrl(*m_shown) : title;
}

// The URL, else the base, else "about:blank"; HTML loaded with base "x" reports "x".
std::string WebView::documentUrl(const Document& document) {
    if (document.url) return *document.url;
    return document.baseUrl.value_or(BLANK_URL);
}

template <typename Call>
void WebView::tellDelegate(Call call) {
    // Keeps the view alive through the call so the delegate may drop it; shared_from_this throws
    // when no shared_ptr owns the view.
    auto self = std::static_pointer_cast<WebView>(shared_from_this());
    if (auto delegate = m_delegate.lock()) call(*delegate);
}

// Without a delegate every navigation is allowed. weak_from_this().lock() gives an empty pointer
// rather than throwing for a view that no shared_ptr owns.
bool WebView::ask(const WebRequest& request, NavigationType type) {
    auto delegate = m_delegate.lock();
    if (!delegate) return true;
    auto self = weak_from_this().lock(); // held through the call
    return delegate->shouldStartLoad(*this, request, type);
}

void WebView::loadRequest(const std::string& url) {
    if (!ask({url, true, std::nullopt}, NavigationType::OTHER)) return;
    Load load;
    load.document.url = url;
    begin(std::move(load));
}

void WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseUrl) {
    if (!ask({baseUrl.value_or(BLANK_URL), true, std::nullopt}, NavigationType::OTHER)) return;
    Load load;
    load.document.html = html;
    load.document.baseUrl = baseUrl;
    begin(std::move(load));
}

// Prefers the load under way over the page shown; with neither there is nothing to reload. The
// reload flag keeps the history unchanged when the load completes.
void WebView::reload() {
    std::optional<Document> document;
    if (m_pending) document = m_pending->document;
    else if (m_shown) document = m_shown;
    if (!document) return;
    if (!ask({documentUrl(*document), true, std::nullopt}, NavigationType::RELOAD)) return;
    Load load;
    load.document = *document;
    load.type = NavigationType::RELOAD;
    load.reload = true;
    begin(std::move(load));
}

void WebView::stopLoading() {
    cancelPending();
}

bool WebView::canGoBack() const {
    return !m_history.empty() && m_historyIndex > 0;
}

bool WebView::canGoForward() const {
    return !m_history.empty() && m_historyIndex + 1 < m_history.size();
}

void WebView::goBack() {
    if (canGoBack()) goTo(m_historyIndex - 1);
}

void WebView::goForward() {
    if (canGoForward()) goTo(m_historyIndex + 1);
}

// The history and the index change only when this load completes, so a refused or failed back or
// forward leaves both as they are.
void WebView::goTo(size_t index) {
    const Document document = m_history[index];
    if (!ask({documentUrl(document), true, std::nullopt}, NavigationType::BACK_FORWARD)) return;
    Load load;
    load.document = document;
    load.type = NavigationType::BACK_FORWARD;
    load.historyIndex = index;
    begin(std::move(load));
}

std::optional<std::string> WebView::currentUrl() const {
    if (m_pending) return documentUrl(m_pending->document);
    if (m_shown) return documentUrl(*m_shown);
    return std::nullopt;
}

// Prefers the page shown over the one loading, the reverse of currentUrl.
FrameInfo WebView::mainFrame() const {
    if (m_shown) return {true, originOfUrl(documentUrl(*m_shown))};
    if (m_pending) return {true, originOfUrl(documentUrl(m_pending->document))};
    return {true, "null"};
}

// Clearing m_pending at once makes the posted start and completion of this id find no match; the
// failure is reported on a later turn, and not at all if the view is gone by then.
void WebView::cancelPending() {
    if (!m_pending) return;
    m_pending.reset();
    std::weak_ptr<View> weak = weak_from_this();
    host::base::MainRunLoop::shared().post([weak] {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        if (!self) return;
        self->tellDelegate([&](WebViewDelegate& d) { d.didFailLoad(*self, WebError::cancelled()); });
    });
}

// Ids start at 1 and only grow, so an old task can never match a newer load.
void WebView::begin(Load load) {
    cancelPending();
    load.id = m_nextLoadId++;
    LoadRecord record;
    if (load.document.html) {
        record.html = load.document.html;
        record.baseUrl = load.document.baseUrl;
    } else {
        record.url = load.document.url;
    }
    record.type = load.type;
    // Logged when the policy allows it, even if the load is cancelled later.
    m_loads.push_back(std::move(record));
    const uint64_t id = load.id;
    m_pending = std::move(load);
    std::weak_ptr<View> weak = weak_from_this();
    host::base::MainRunLoop::shared().post([weak, id] {
        if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->start(id);
    });
}

void WebView::start(uint64_t id) {
    // Ignores stale ids and a second start: when finishLoadForTesting has already started the
    // load, the posted start does nothing.
    if (!m_pending || m_pending->id != id || m_pending->started) return;
    m_pending->started = true;
    const auto script = pageScript(documentUrl(m_pending->document));
    if (!script || !script->held) {
        // Negative latency is clamped to 0; a held load gets no completion and waits for a test to
        // end it.
        const int64_t latency = script ? std::max<int64_t>(0, script->latencyMillis) : 0;
        std::optional<WebError> failure = script ? script->failure : std::nullopt;
        std::weak_ptr<View> weak = weak_from_this();
        host::base::MainRunLoop::shared().postAfter(latency, [weak, id, failure] {
            if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->complete(id, failure);
        });
    }
    auto self = std::static_pointer_cast<WebView>(shared_from_this());
    // Reported after the completion is scheduled, which with latency 0 still lands on a later
    // turn.
    tellDelegate([&](WebViewDelegate& d) { d.didStartLoad(*self); });
}

void WebView::complete(uint64_t id, const std::optional<WebError>& failure) {
    if (!m_pending || m_pending->id != id) return;
    // The load is moved out before the delegate hears of it, so the delegate may begin another
    // load from inside the callback.
    Load load = std::move(*m_pending);
    m_pending.reset();
    auto self = std::static_pointer_cast<WebView>(shared_from_this());
    if (failure) {
        // A failure leaves the page shown and the history untouched.
        tellDelegate([&](WebViewDelegate& d) { d.didFailLoad(*self, *failure); });
        return;
    }
    m_shown = load.document;
    // Back or forward with an index still in range only moves the index, and a reload adds nothing
    // unless the history is empty. Anything else is a new page: with [A,B,C] at index 0, loading D
    // gives [A,D] at index 1.
    if (load.historyIndex && *load.historyIndex < m_history.size()) {
        m_historyIndex = *load.historyIndex;
    } else if (!load.reload || m_history.empty()) {
        // A new page drops the entries ahead of the one shown.
        if (!m_history.empty()) m_history.resize(m_historyIndex + 1);
        m_history.push_back(load.document);
        m_historyIndex = m_history.size() - 1;
    }
    setNeedsDisplay();
    tellDelegate([&](WebViewDelegate& d) { d.didFinishLoad(*self); });
}

// Starts and finishes inside this call, so the delegate hears both before it returns; the posted
// tasks then find no matching id.
bool WebView::finishLoadForTesting() {
    if (!m_pending) return false;
    const uint64_t id = m_pending->id;
    if (!m_pending->started) start(id);
    complete(id, std::nullopt);
    return true;
}

bool WebView::failLoadForTesting(const WebError& error) {
    if (!m_pending) return false;
    const uint64_t id = m_pending->id;
    if (!m_pending->started) start(id);
    complete(id, error);
    return true;
}

bool WebView::simulateNavigationForTesting(const std::string& url, NavigationType type, bool targetsMainFrame,
                                           const FrameInfo& sourceFrame) {
    if (!ask({url, targetsMainFrame, sourceFrame}, type)) return false;
    // The delegate's answer is still returned, but no load is begun.
    if (!targetsMainFrame) return true; // a sub-frame's document never replaces the page
    Load load;
    load.document.url = url;
    load.type = type;
    begin(std::move(load));
    return true;
}

std::string WebView::titleOf(const Document& document) const {
    // A scripted title wins even when it is empty; a URL load without a script has no title.
    if (auto script = pageScript(documentUrl(document)); script && script->title) return *script->title;
    return document.html ? htmlTitle(*document.html) : std::string();
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    // Logged even when a scripted answer is found, and a scripted "document.title" hides the
    // page's own title.
    m_scripts.push_back(script);
    {
        auto& s = scripts();
        host::base::MutexLock lock(s.mutex);
        auto it = s.answers.find(script);
        if (it != s.answers.end()) return it->second;
    }
    if (script == "navigator.userAgent") return host::device::webViewUserAgent();
    if (script == "document.title") return m_shown ? titleOf(*m_shown) : std::string();
    return {};
}

void WebView::evaluateJavaScript(
    const std::string& script,
    std::function<void(const std::string& result, const std::optional<WebError>& error)> completion) {
    // Evaluated at once; only the delivery waits for a later turn, and the error is always empty.
    std::string result = stringByEvaluatingJavaScriptFromString(script);
    if (!completion) return;
    host::base::MainRunLoop::shared().post(
        [completion = std::move(completion), result = std::move(result)] { completion(result, std::nullopt); });
}

void WebView::drawRect(host::ui::Canvas& canvas, const host::ui::Rect& rect) {
    (void)rect;
    // The whole bounds are redrawn whatever `rect` asks for.
    if (isOpaque()) canvas.fillRect(bounds(), host::ui::Color{1, 1, 1, 1});
    const std::string text = dumpText();
    if (text.empty()) return;
    host::ui::TextRun run{text, host::ui::Font::systemFontOfSize(12), host::ui::Color{0.4, 0.4, 0.4, 1}, std::nullopt};
    canvas.drawText({run}, bounds().insetBy(8, 8), host::ui::TextAlignment::CENTER, 0,
                    host::ui::LineBreakMode::TRUNCATING_TAIL);
}

void WebView::scriptPageForTesting(const std::string& url, PageScript script) {
    auto& s = scripts();
    host::base::MutexLock lock(s.mutex);
    // Replaces an earlier script for the URL. Scripts are read when a load starts, so setting one
    // before that turn still applies.
    s.pages[url] = std::move(script);
}

void WebView::scriptAnswerForTesting(const std::string& script, std::string answer) {
    auto& s = scripts();
    host::base::MutexLock lock(s.mutex);
    s.answers[script] = std::move(answer);
}

void WebView::resetForTesting() {
    auto& s = scripts();
    host::base::MutexLock lock(s.mutex);
    // Clears only the scripts; live views and their logs are kept.
    s.pages.clear();
    s.answers.clear();
}

std::vector<std::shared_ptr<WebView>> WebView::liveViewsForTesting() {
    std::vector<std::shared_ptr<WebView>> views;
    for (WebView* view : liveViews()) {
        // Skips views that no shared_ptr owns, because locking their weak reference gives an empty
        // pointer.
        if (auto shared = std::static_pointer_cast<WebView>(view->weak_from_this().lock())) views.push_back(shared);
    }
    return views;
}

} // namespace host::web
