// The analytics collection services: one gzip-compressed protobuf event log per POST.

#include "AnalyticsService.h"

#include <utility>

#include "Service.h"
#include "analytics/analyticsevents.pb.h"

namespace cloud {
namespace {

// An event log inflated past this is refused.
constexpr size_t MAX_INFLATED_BYTES = 8 * 1024 * 1024;

// The HTTP library inflates a gzip body before the services see it; the header says how it came.
Answer collect(const Incoming& incoming, ServiceContext& context, AnalyticsUploads& uploads) {
    // `authorise` fills `failure` with the refusal when it returns false, so that answer is passed
    // back unchanged.
    Answer failure;
    if (!authorise(incoming, context, failure)) return failure;
    if (!hasMediaType(incoming, "application/protobuf")) return Answer::error(415, "expected application/protobuf");
    if (incoming.header("Content-Encoding") != "gzip") return Answer::error(415, "expected Content-Encoding gzip");
    // The body has already been inflated, so this limit applies to the inflated size and not to
    // the bytes sent.
    if (incoming.body.size() > MAX_INFLATED_BYTES) return Answer::error(413, "event log too large");

    AnalyticsUpload upload;
    upload.path = incoming.path;
    kcs::analytics::EventLog log;
    // A partial parse accepts a log whose required fields are missing; `initialized` below records
    // whether they were all present.
    upload.decoded = log.ParsePartialFromString(incoming.body);
    if (!upload.decoded) {
        // A body that does not parse is still recorded, with status 400, so a test can see refused
        // uploads too.
        upload.status = 400;
        uploads.add(std::move(upload));
        return Answer::error(400, "body is not an event log");
    }
    upload.initialized = log.IsInitialized();
    upload.key = log.key();
    for (const auto& event : log.events()) {
        // The parameters start empty and are filled on the next line, in the order the log lists
        // them.
        AnalyticsUpload::Event recorded{event.name(), event.timestamp(), {}};
        for (const auto& parameter : event.params()) recorded.params.emplace_back(parameter.key(), parameter.value());
        upload.events.push_back(std::move(recorded));
    }
    upload.status = 200;
    uploads.add(std::move(upload));
    return Answer::empty(200);
}

} // namespace

void AnalyticsUploads::add(AnalyticsUpload upload) {
    host::base::MutexLock lock(m_mutex);
    // Each add drops the oldest upload once the deque is full, so it never holds more than
    // MAX_UPLOADS.
    if (m_uploads.size() == MAX_UPLOADS) m_uploads.pop_front();
    m_uploads.push_back(std::move(upload));
}

std::vector<AnalyticsUpload> AnalyticsUploads::all() const {
    host::base::MutexLock lock(m_mutex);
    // Returns a copy made under the lock, so the caller can read it while uploads keep arriving.
    return {m_uploads.begin(), m_uploads.end()};
}

void AnalyticsUploads::clear() {
    host::base::MutexLock lock(m_mutex);
    m_uploads.clear();
}

void registerAnalyticsService(Routes& routes, ServiceContext& context, AnalyticsUploads& uploads) {
    // Captures by reference, so `context` and `uploads` must outlive the registered routes.
    auto handler = [&context, &uploads](const Incoming& incoming) { return collect(incoming, context, uploads); };
    routes.add("POST", "/hoarder/1/events/apps/[^/]+", handler);
    routes.add("POST", "/collector/1\\.0/events", handler);
}

} // namespace cloud
