/*
 * Reads curl's cookie jar as Netscape-format lines and picks the cookies that apply to a URL.
 * cookiesForURL splits the URL with curl's URL API and pulls every cookie line from the
 * process-wide share through one lazily created easy handle, guarded by a mutex. It then keeps
 * each line that parseCookieListLine accepts and cookieMatches approves at the current time.
 * deleteAllCookiesForTesting empties that same share through a short-lived handle.
 */
#include "host/net/Cookies.h"

#include <curl/curl.h>
#include <strings.h>

#include <charconv>
#include <ctime>
#include <memory>
#include <mutex>

#include "Loop.h"

namespace host::net {
namespace {

// curl writes this prefix in front of the domain of an HttpOnly cookie; without stripping it, the
// line would be dropped as a comment.
constexpr std::string_view HTTP_ONLY_PREFIX = "#HttpOnly_";

// ASCII-only lowercasing; other bytes pass through unchanged and the locale is ignored.
std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Gives an empty string both when the part is absent and when curl fails, so callers cannot tell
// these apart. The copy is taken before curl_free releases curl's buffer.
std::string urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string result(value);
    curl_free(value);
    return result;
}

} // namespace

// Expects exactly seven tab-separated fields: domain, subdomain flag, path, secure flag, expiry,
// name, value. Any extra or missing tab rejects the line. Example:
// "#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\tid\tabc" yields an HttpOnly cookie with no
// expiresDate.
std::optional<Cookie> parseCookieListLine(std::string_view line) {
    Cookie cookie;
    if (line.substr(0, HTTP_ONLY_PREFIX.size()) == HTTP_ONLY_PREFIX) {
        cookie.isHttpOnly = true;
        line.remove_prefix(HTTP_ONLY_PREFIX.size());
    } else if (!line.empty() && line.front() == '#') {
        return std::nullopt; // a comment
    }
    std::string_view fields[7];
    for (int i = 0; i < 7; ++i) {
        const size_t tab = line.find('\t');
        if (i < 6) {
            if (tab == std::string_view::npos) return std::nullopt;
            fields[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        } else {
            // The seventh field takes the rest of the line, so a value may be empty but may not
            // contain a tab.
            if (tab != std::string_view::npos) return std::nullopt;
            fields[i] = line;
        }
    }
    if (fields[0].empty() || fields[5].empty()) return std::nullopt;
    if (fields[1] != "TRUE" && fields[1] != "FALSE") return std::nullopt;
    if (fields[3] != "TRUE" && fields[3] != "FALSE") return std::nullopt;
    int64_t expires = 0;
    auto [end, error] = std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expires);
    // from_chars rejects a leading '+' or blank, trailing text, overflow and negatives; an expiry
    // of 0 leaves expiresDate unset.
    if (error != std::errc() || end != fields[4].data() + fields[4].size() || expires < 0) return std::nullopt;
    cookie.domain = std::string(fields[0]);
    cookie.includesSubdomains = fields[1] == "TRUE";
    cookie.path = std::string(fields[2]);
    cookie.isSecure = fields[3] == "TRUE";
    if (expires != 0) cookie.expiresDate = expires;
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(fields[6]);
    return cookie;
}

// The host must equal the domain, or, with includesSubdomains, end in "." plus the domain.
// Example: ".Example.com" becomes "example.com"; "a.example.com" matches only with the flag, and
// "badexample.com" fails the dot check. The path must match on a segment boundary: "/docs" matches
// "/docs/x" but not "/docsx".
bool cookieMatches(const Cookie& cookie, std::string_view scheme, std::string_view host, std::string_view path,
                   int64_t nowSeconds) {
    std::string domain = lowered(cookie.domain);
    if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    const std::string requestHost = lowered(host);
    const bool hostMatches =
        requestHost == domain ||
        (cookie.includesSubdomains && requestHost.size() > domain.size() + 1 &&
         requestHost.compare(requestHost.size() - domain.size(), domain.size(), domain) == 0 &&
         requestHost[requestHost.size() - domain.size() - 1] == '.');
    if (!hostMatches) return false;

    const std::string_view requestPath = path.empty() ? std::string_view("/") : path;
    const std::string_view cookiePath = cookie.path.empty() ? std::string_view("/") : cookie.path;
    if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    if (requestPath.size() > cookiePath.size() && cookiePath.back() != '/' &&
        requestPath[cookiePath.size()] != '/') {
        return false;
    }
    if (cookie.isSecure && lowered(scheme) != "https") return false;
    // An expiry equal to now already counts as expired.
    if (cookie.expiresDate && *cookie.expiresDate <= nowSeconds) return false;
    return true;
}

// Allocated once and never deleted, so the reference stays valid for the rest of the process.
CookieStorage& CookieStorage::sharedHTTPCookieStorage() {
    static CookieStorage* storage = new CookieStorage;
    return *storage;
}

std::vector<Cookie> CookieStorage::cookiesForURL(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    // A URL curl cannot parse yields no cookies.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    const std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
    const std::string host = urlPart(parsed.get(), CURLUPART_HOST);
    const std::string path = urlPart(parsed.get(), CURLUPART_PATH);

    std::vector<Cookie> result;
    curl_slist* lines = nullptr;
    {
        // One handle onto the share serves every lookup; it transfers nothing.
        static std::mutex* mutex = new std::mutex;
        // The mutex serialises both the creation of this handle and the getinfo calls on it.
        static CURL* easy = nullptr;
        std::lock_guard lock(*mutex);
        if (!easy) {
            easy = curl_easy_init();
            // On failure easy stays null, so the next call tries again.
            if (!easy) return result;
            curl_easy_setopt(easy, CURLOPT_SHARE, Loop::shared().share());
        }
        // curl hands back a list the caller owns; it is freed below and is null when the jar is
        // empty.
        if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &lines) != CURLE_OK) return result;
    }
    // Read once, so every cookie is judged against the same instant.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (curl_slist* line = lines; line; line = line->next) {
        auto cookie = parseCookieListLine(line->data);
        if (cookie && cookieMatches(*cookie, scheme, host, path, now)) result.push_back(std::move(*cookie));
    }
    curl_slist_free_all(lines);
    return result;
}

void CookieStorage::deleteAllCookiesForTesting() {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return;
    curl_easy_setopt(easy.get(), CURLOPT_SHARE, Loop::shared().share());
    // "ALL" erases every cookie in the share; the handle is released when easy goes out of scope.
    curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
}

} // namespace host::net
