#pragma once

#include <string>

namespace app_query {

// `url` with "name=value" added to its query: after "&" when it has a query, else after "?", and
// always before the fragment. `name` and `value` are put in as they are.
inline std::string appendingQueryParameter(const std::string& url, const std::string& name, const std::string& value) {
    size_t fragment = url.find('#');
    std::string base = url.substr(0, fragment);
    std::string tail = fragment == std::string::npos ? "" : url.substr(fragment);
    char separator = base.find('?') == std::string::npos ? '?' : '&';
    return base + separator + name + "=" + value + tail;
}

} // namespace app_query
