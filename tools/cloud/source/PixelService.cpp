// The tracking pixels of the catalogue: every GET below "/pixel/" is taken (and kept in the request
// record like any other request) with an empty 204.

#include "ContentCatalogue.h"

namespace cloud {

void registerPixelService(Routes& routes) {
    routes.add("GET", "/pixel/.+", [](const Incoming&) { return Answer::empty(204); });
}

} // namespace cloud
