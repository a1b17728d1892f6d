#pragma once

#include <optional>
#include <string>

#include "host/net/UrlSession.h"

namespace host::net {

// The absolute URL of a redirect's "Location" value, resolved against the URL it answered; none
// when it does not make a URL.
std::optional<std::string> resolveLocation(const std::string& base, const std::string& location);

// Whether a redirect of `status` turns a request of `method` into a GET without a body.
bool redirectTurnsIntoGet(int status, const std::string& method);

// True when a redirect of `status` from `request` to the absolute URL `target` may not be followed.
// A request's body (tokens, signatures) goes only to the origin it was meant for: a hop to another
// scheme, host or port that would carry it again (307, 308, or 301 and 302 of a method other than
// POST) is refused rather than sent without its body, which would be another request than the one
// asked for. An https request never continues over http. Targets that are not http(s) URLs are
// left to the caller, which refuses them too.
bool redirectIsRefused(const UrlRequest& request, int status, const std::string& target);

} // namespace host::net
