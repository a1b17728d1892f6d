#include "FileUrl.h"

#include <string_view>

#include "host/base/Url.h"

namespace pf {

std::string fileUrlForPath(const std::string& path) {
    std::string url = "file://";
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t slash = path.find('/', begin);
        if (slash == std::string::npos) slash = path.size();
        url += host::base::percentEncode(std::string_view(path).substr(begin, slash - begin));
        if (slash < path.size()) url += "/";
        begin = slash + 1;
    }
    return url;
}

} // namespace pf
