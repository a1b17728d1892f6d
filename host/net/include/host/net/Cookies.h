#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::net {

// One stored cookie.
struct Cookie {
    std::string domain;                   // as stored: ".example.com" for a domain cookie
    bool includesSubdomains = false;      // false for a host-only cookie
    std::string path;
    bool isSecure = false;
    std::optional<int64_t> expiresDate;   // seconds since 1970; none for a session cookie
    bool isHttpOnly = false;
    std::string name;
    std::string value;
};

// Parses one line of the cookie engine's list: seven tab-separated fields (domain, includes
// subdomains "TRUE"/"FALSE", path, secure "TRUE"/"FALSE", expiry seconds with 0 for none, name,
// value), an http-only cookie's domain prefixed with "#HttpOnly_". None for any other line.
std::optional<Cookie> parseCookieListLine(std::string_view line);

// True when `cookie` goes with a request to `url`: the host matches its domain (or a sub-domain
// when it includes them), the path lies under its path, a secure cookie only over https, and it
// has not expired at `nowSeconds` (seconds since 1970).
bool cookieMatches(const Cookie& cookie, std::string_view scheme, std::string_view host,
                   std::string_view path, int64_t nowSeconds);

// The process-wide cookie store that every session shares: answers set by servers go in, and
// requests that handle cookies send what matches. Thread-safe.
class CookieStorage {
public:
    static CookieStorage& sharedHTTPCookieStorage();

    // The stored cookies that a request to `url` would send; empty for a URL that does not parse.
    std::vector<Cookie> cookiesForURL(const std::string& url);
    // Forgets every cookie (tests start from an empty store).
    void deleteAllCookiesForTesting();

private:
    CookieStorage() = default;
};

} // namespace host::net
