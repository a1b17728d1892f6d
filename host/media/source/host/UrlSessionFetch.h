#pragma once

#include "host/media/MediaSource.h"

namespace host::media {

// The fetch over host/net's URL session that assets use by default: one process-wide session,
// `timeoutMillis` as the request's inactivity time-out, and the transfer cancelled once the body
// passes `maxBytes`. A status outside 2xx fails with URL_ERROR_BAD_SERVER_RESPONSE. Answers on the URL session's
// delegate thread, exactly once per call.
HttpFetch urlSessionHttpFetch();

} // namespace host::media
