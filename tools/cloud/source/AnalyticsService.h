#pragma once

#include <deque>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "cloud/AnalyticsUpload.h"

namespace cloud {

// The analytics uploads received, the newest MAX_UPLOADS. Thread-safe.
class AnalyticsUploads {
public:
    static constexpr size_t MAX_UPLOADS = 10000;

    void add(AnalyticsUpload upload);
    std::vector<AnalyticsUpload> all() const;
    void clear();

private:
    mutable host::base::Mutex m_mutex;
    std::deque<AnalyticsUpload> m_uploads TESSEL_GUARDED_BY(m_mutex);
};

} // namespace cloud
