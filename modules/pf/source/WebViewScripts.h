#pragma once

#include <string>
#include <vector>

// The script texts that the web view controller puts into every page it loads.
namespace pf::webview_scripts {

// The prefixes of the bridge's navigations: page to listener, and page to controller.
inline constexpr const char* NATIVE_CALL_PREFIX = "js-call:";
inline constexpr const char* WEB_VIEW_CALL_PREFIX = "wv-call:";

// The namespace the controller publishes, its version and its functions.
inline constexpr const char* WEB_VIEW_NAMESPACE = "Kavel.Platform.WebView";
inline constexpr double WEB_VIEW_NAMESPACE_VERSION = 1;
inline constexpr const char* SHOW_CALL = "Kavel.Platform.WebView.show";
inline constexpr const char* HIDE_CALL = "Kavel.Platform.WebView.hide";

// Defines `callNativeFunction(message)`: it navigates a short-lived IFRAME to "js-call:" and the
// message.
std::string nativeFunctionScript();
// Defines `callWebViewFunction(functionName)` in the same way with "wv-call:".
std::string webViewFunctionScript();

// Creates each missing object on the dot-separated path `ns`, sets `ns`.version to `version` and
// makes each of `functions` call `callWebViewFunction` with its full name. One line per statement,
// each ended by a newline. Throws lang::FormatException when a name holds a brace.
std::string namespaceScript(const std::string& ns, const std::vector<std::string>& functions, double version);

// Runs `script` on the page's next turn, its result dropped.
std::string asyncScript(const std::string& script);
// Calls the page's `onVisibilityChanged` handler of the namespace, when it defines one.
std::string visibilityChangedScript(bool visible);

} // namespace pf::webview_scripts
