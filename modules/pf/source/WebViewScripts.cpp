#include "WebViewScripts.h"

#include "lang/Format.h"

namespace pf::webview_scripts {
namespace {

std::string iframeCallScript(const char* function, const char* argument, const char* prefix) {
    return std::string("function ") + function + "(" + argument +
           ") { var iframe = document.createElement('IFRAME'); iframe.setAttribute('src', '" + prefix +
           "' + " + argument +
           "); document.documentElement.appendChild(iframe); iframe.parentNode.removeChild(iframe); "
           "iframe = null; }";
}

} // namespace

std::string nativeFunctionScript() { return iframeCallScript("callNativeFunction", "message", NATIVE_CALL_PREFIX); }

std::string webViewFunctionScript() {
    return iframeCallScript("callWebViewFunction", "functionName", WEB_VIEW_CALL_PREFIX);
}

std::string namespaceScript(const std::string& ns, const std::vector<std::string>& functions, double version) {
    std::string script;
    for (size_t dot = ns.find('.');; dot = ns.find('.', dot + 1)) {
        std::string prefix = ns.substr(0, dot);
        script += lang::Format("if (typeof({0}) == 'undefined') ", prefix).toString();
        script += "{ " + prefix + " = {}; };\n";
        if (dot == std::string::npos) break;
    }
    script += lang::Format("{0}.version = {1};", ns, version).toString() + "\n";
    for (const std::string& function : functions) {
        script += lang::Format("{0}.{1} = function()", ns, function).toString() + " { " +
                  lang::Format("callWebViewFunction('{0}.{1}');", ns, function).toString() + "};\n";
    }
    return script;
}

std::string asyncScript(const std::string& script) {
    return "function webViewAsyncExecute() {" + script + "}; setTimeout(webViewAsyncExecute, 0);";
}

std::string visibilityChangedScript(bool visible) {
    return std::string("if (typeof Kavel.Platform.WebView.onVisibilityChanged === 'function') "
                       "{Kavel.Platform.WebView.onVisibilityChanged(") +
           (visible ? "true" : "false") + ");}";
}

} // namespace pf::webview_scripts
