#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace net {

// One HTTP answer, whatever its status. A value.
struct HttpResponse {
    int32_t statusCode = 0;                // 0 until the response header has arrived
    std::string body;                      // empty when the transfer had a receive callback
    std::string url;                       // absolute, after redirects
    std::vector<std::string> headerLines;  // "Name: value"
    std::vector<std::string> cookieLines;  // domain, "TRUE", path, secure, expiry, name, value; tab-separated
};

// A transfer that produced no answer: the platform's error code (0 for a cancelled blocking
// transfer, 500 for an asynchronous call refused before sending) and its description. A value.
struct HttpError {
    HttpError() = default;
    HttpError(int32_t errorCode, const char* text) : code(errorCode), message(text ? text : "") {}
    HttpError(int32_t errorCode, std::string text) : code(errorCode), message(std::move(text)) {}

    int32_t code = 0;
    std::string message;
};

// The result of one transfer: the answer (alternative 0) or the error (alternative 1).
using HttpResult = std::variant<HttpResponse, HttpError>;

// How far one transfer has come. A value, passed by copy to progress callbacks.
struct Progress {
    using Clock = std::chrono::steady_clock;

    Progress() : startTime(Clock::now()), lastUpdate(startTime) {}

    // `n` more bytes arrived.
    void add(uint32_t n) {
        if (n != 0) lastUpdate = Clock::now();
        received += n;
        total = std::max(total, received);
    }
    // The expected size became known.
    void setTotal(uint32_t length) { total = std::max(received, length); }

    Clock::time_point startTime;
    Clock::time_point lastUpdate;
    uint32_t received = 0;
    uint32_t total = 0; // the Content-Length once known, never below `received`; 0 while unknown
};

// The value of a Content-Length field: a plain decimal number (digits only, at least one) that
// fits a Progress total. None for anything else, which then counts as an absent length.
std::optional<uint32_t> parseContentLength(std::string_view text);

// A header line "Name: value" split at its first colon: the name, and the value as written after
// the colon (its blanks kept). None when the line holds no colon.
struct HeaderField {
    std::string name;
    std::string value;
};
std::optional<HeaderField> splitHeaderLine(std::string_view line);

} // namespace net
