/*
 * Splits arbitrary bytes on '\n' and gives each line both to a HeaderBlock and to the cookie-list
 * parser. Parsed cookies must have a name, a domain and a positive expiry, and are matched against
 * a fixed request. The finished block must report either no status or a three-digit status,
 * canonical unique field names, and a Content-Length accepted only when it is all digits.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/net/Cookies.h"
#include "host/net/HeaderBlock.h"
#include "net/HttpResponse.h"

// Response heads come from any server a request reaches, and the cookie list holds what servers
// set. Each input is read both ways: as header lines and as cookie-list lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    host::net::HeaderBlock block;
    size_t start = 0;
    // The <= lets the text after the last '\n' become a line too; that line is empty when the text
    // is empty or ends in '\n'. start then passes the size and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        block.addLine(line);

        if (auto cookie = host::net::parseCookieListLine(line)) {
            if (cookie->name.empty() || cookie->domain.empty()) std::abort();
            if (cookie->expiresDate && *cookie->expiresDate <= 0) std::abort();
            (void)host::net::cookieMatches(*cookie, "https", "www.example.com", "/a/b", 1700000000);
        }
        start = end + 1;
    }

    const int status = block.statusCode();
    // A status of 0 stands for no status line having been read.
    if (status != 0 && (status < 100 || status > 999)) std::abort();
    for (const auto& [name, value] : block.fields()) {
        if (name.empty() || name != host::net::HeaderBlock::canonicalName(name)) std::abort();
        if (block.field(name) != value) std::abort();
        if (name == "Content-Length") {
            if (auto length = net::parseContentLength(value)) {
                // Any Content-Length that parseContentLength accepts must be a non-empty run of
                // decimal digits.
                if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) std::abort();
                (void)*length;
            }
        }
    }
    return 0;
}
