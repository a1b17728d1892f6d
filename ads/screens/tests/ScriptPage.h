#pragma once

#include <duktape.h>

#include <memory>
#include <string>
#include <vector>

#include "host/web/WebView.h"

namespace kcs::ads {

// Plays a page for a headless web view: the scripts the app evaluates in the view run in a
// JavaScript engine over a small DOM (window, document.createElement, an appendChild that takes a
// frame's src as the page's navigation, setTimeout run by the test), and the page's navigations go
// back to the web view as the main frame's own. The page may log lines into `log`. One engine per
// page; scripts that throw are kept in `errors`.
class ScriptPage {
public:
    explicit ScriptPage(std::shared_ptr<host::web::WebView> webView) : m_webView(std::move(webView)) {
        m_context = duk_create_heap_default();
        m_scriptCount = 0;
        run(DOM, nullptr);
    }
    ~ScriptPage() { duk_destroy_heap(m_context); }
    ScriptPage(const ScriptPage&) = delete;
    ScriptPage& operator=(const ScriptPage&) = delete;

    // Runs the scripts the app evaluated since the last call and sends the page's navigations,
    // until neither side has anything more.
    void pump() {
        for (;;) {
            bool busy = false;
            const auto& scripts = m_webView->scriptsForTesting();
            while (m_scriptCount < scripts.size()) {
                const std::string script = scripts[m_scriptCount++];
                run(script, nullptr);
                busy = true;
            }
            std::string frames;
            run("var f = __frames.join('\\n'); __frames = []; f", &frames);
            size_t start = 0;
            while (start < frames.size()) {
                size_t end = frames.find('\n', start);
                if (end == std::string::npos) end = frames.size();
                const std::string url = frames.substr(start, end - start);
                navigations.push_back(url);
                answers.push_back(m_webView->simulateNavigationForTesting(url, host::web::NavigationType::OTHER,
                                                                          false, m_webView->mainFrame()));
                busy = true;
                start = end + 1;
            }
            if (!busy) return;
        }
    }

    // The page's own code; returns its value as text. The app's answers follow (pump).
    std::string eval(const std::string& code) {
        pump();
        std::string result;
        run(code, &result);
        pump();
        return result;
    }

    // Runs the page's pending timers.
    void runTimers() { eval("var t = __timers; __timers = []; for (var i = 0; i < t.length; i++) t[i]();"); }

    // The lines the page logged since the last call.
    std::vector<std::string> takeLog() {
        std::string text;
        run("var l = log.join('\\n'); log = []; l", &text);
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::vector<std::string> navigations;
    std::vector<bool> answers;
    std::vector<std::string> errors;

private:
    static constexpr const char* DOM =
        "var window = this; var log = []; var __frames = []; var __timers = [];"
        "function setTimeout(f, ms) { __timers.push(f); return __timers.length; }"
        "var document = { documentElement: {"
        "  appendChild: function (e) { e.parentNode = this; if (e.tagName === 'IFRAME') __frames.push(e.src); return e; },"
        "  removeChild: function (e) { e.parentNode = null; return e; } },"
        "  createElement: function (name) { return { tagName: String(name).toUpperCase(), src: '', parentNode: null,"
        "    setAttribute: function (k, v) { this[k] = String(v); } }; } };";

    void run(const std::string& code, std::string* result) {
        if (duk_peval_lstring(m_context, code.data(), code.size()) != 0) {
            errors.push_back(duk_safe_to_string(m_context, -1));
        } else if (result) {
            *result = duk_safe_to_string(m_context, -1);
        }
        duk_pop(m_context);
    }

    std::shared_ptr<host::web::WebView> m_webView;
    duk_context* m_context = nullptr;
    size_t m_scriptCount = 0;
};

} // namespace kcs::ads
