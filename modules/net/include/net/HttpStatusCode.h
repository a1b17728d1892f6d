#pragma once

#include <cstdint>

namespace net {

// An HTTP status code.
enum HttpStatusCode : int32_t {
    HTTP_CONTINUE = 100,
    HTTP_OK = 200,
    HTTP_NO_CONTENT = 204,
    HTTP_FOUND = 302,
    HTTP_UNAUTHORIZED = 401,
    HTTP_NOT_FOUND = 404,
    HTTP_INTERNAL_SERVER_ERROR = 500,
};

// "200 OK" and the like for the 40 codes of HTTP/1.1 this module knows; "Unidentified
// HttpStatusCode" for any other value. The text is a constant; any thread.
const char* toString(HttpStatusCode code);

} // namespace net
