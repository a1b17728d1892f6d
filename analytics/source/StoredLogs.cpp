// The stored-log file and the wire format of the dispatcher.

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/gzip_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <limits>
#include <memory>

#include "StringInputStream.h"
#include "analytics/EventDispatcher.h"
#include "analytics/analyticsevents.pb.h"
#include "io/AppDataStream.h"
#include "io/FileSystem.h"
#include "io/IOException.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "session/Session.h"

namespace kcs::analytics {
namespace {

using google::protobuf::io::GzipInputStream;
using google::protobuf::io::GzipOutputStream;

constexpr int GZIP_LEVEL = 9;
// The server-time offset is ignored while the clocks differ by this much or less.
constexpr int64_t OFFSET_TOLERANCE_SECONDS = 3600;

// The file's state on disk, without following a link: 0 when it exists, else the errno value.
int probeFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? 0 : errno;
}

// A parse that failed part-way can leave raw bytes of the field it stopped in that do not decode
// again. Brings `logs` to a form that reads back as itself, so what is saved from a damaged file
// loads the same next time: re-reads its own bytes until they stand still, and drops the newest
// logs if they never do.
void settleDamaged(StoredLogs& logs) {
    constexpr int ROUNDS = 4;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::string bytes = logs.SerializePartialAsString();
        StoredLogs again;
        again.ParsePartialFromString(bytes);
        if (again.SerializePartialAsString() == bytes) return;
        logs.Swap(&again);
    }
    while (logs.logs_size() > 0) {
        const std::string bytes = logs.SerializePartialAsString();
        StoredLogs again;
        if (again.ParsePartialFromString(bytes) && again.SerializePartialAsString() == bytes) return;
        logs.mutable_logs()->RemoveLast();
    }
}

} // namespace

bool EventDispatcher::loadStoredLogs(StoredLogs& logs) {
    logs.Clear();
    std::unique_ptr<StringInputStream> bytes;
    std::string path;
    try {
        path = io::AppDataFileSystem::abspath(STORED_LOGS_FILE);
        // No file yet (a first launch, or every log acknowledged before one was ever written) is
        // the normal case: nothing stored, nothing to report.
        if (probeFile(path) == ENOENT) return true;
        io::AppDataInputStream file(STORED_LOGS_FILE);
        bytes = std::make_unique<StringInputStream>(file);
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::WARNING, "Could not read persisted events: %s", e.what());
        // A missing file holds no logs and may be written. One that exists but could not be read
        // may not: its logs would be lost.
        return !path.empty() && probeFile(path) == ENOENT;
    }
    if (bytes->available() == 0) return true; // no logs stored
    try {
        google::protobuf::io::CopyingInputStreamAdaptor adaptor(bytes.get());
        GzipInputStream gzip(&adaptor, GzipInputStream::AUTO);
        bool parsed = false;
        {
            google::protobuf::io::CodedInputStream coded(&gzip);
            // What was decoded stays in `logs`, whatever follows.
            parsed = logs.MergePartialFromCodedStream(&coded) && coded.ConsumedEntireMessage();
        }
        const int zlibError = gzip.ZlibErrorCode();
        const bool inflated = zlibError == Z_OK || zlibError == Z_STREAM_END || zlibError == Z_BUF_ERROR;
        if (!parsed || !inflated) settleDamaged(logs);
        if (zlibError != Z_OK && zlibError != Z_STREAM_END && zlibError != Z_BUF_ERROR) {
            const char* message = gzip.ZlibErrorMessage();
            throw io::IOException(lang::Format("Damaged compressed data in {0}: {1}", path,
                                               message ? std::string(message) : std::to_string(zlibError)));
        }
        if (!parsed) throw io::IOException(lang::Format("Damaged stored logs in {0}", path));
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::WARNING, "Could not read persisted events: %s", e.what());
    }
    return true;
}

void EventDispatcher::saveStoredLogs(StoredLogs& logs) {
    std::string bytes = serializeCompressed(logs);
    const size_t limit = m_maxStoredBytes > 0 ? static_cast<size_t>(m_maxStoredBytes) : 0;
    // Trimming estimates the compressed size from the uncompressed one; when the estimate misses,
    // it trims again, so the file never grows past the limit.
    while (bytes.size() > limit && logs.logs_size() > 0) {
        const float ratio = static_cast<float>(static_cast<double>(m_maxStoredBytes) * 0.8) /
                            static_cast<float>(bytes.size());
        const size_t before = logs.ByteSizeLong();
        trimStoredLogs(logs, ratio);
        if (logs.ByteSizeLong() >= before) {
            // Nothing left to trim by the estimate: drop the oldest content outright.
            EventLog* first = logs.mutable_logs(0);
            if (first->events_size() > 1) {
                first->mutable_events()->DeleteSubrange(0, 1);
            } else {
                logs.mutable_logs()->DeleteSubrange(0, 1);
            }
        }
        bytes = serializeCompressed(logs);
    }
    writeStoredLogs(bytes);
}

void EventDispatcher::trimStoredLogs(StoredLogs& logs, float ratio) {
    int64_t total = static_cast<int64_t>(logs.ByteSizeLong());
    const float target = static_cast<float>(total) * ratio;

    int dropLogs = 0;
    while (dropLogs < logs.logs_size()) {
        const int64_t size = static_cast<int64_t>(logs.logs(dropLogs).ByteSizeLong());
        if (!(static_cast<float>(total - size) > target)) break;
        total -= size;
        ++dropLogs;
    }
    if (dropLogs > 0) logs.mutable_logs()->DeleteSubrange(0, dropLogs);
    if (logs.logs_size() == 0) return;

    EventLog* first = logs.mutable_logs(0);
    int dropEvents = 0;
    while (dropEvents < first->events_size()) {
        const int64_t size = static_cast<int64_t>(first->events(dropEvents).ByteSizeLong());
        if (!(static_cast<float>(total - size) > target)) break;
        total -= size;
        ++dropEvents;
    }
    if (dropEvents > 0) first->mutable_events()->DeleteSubrange(0, dropEvents);
}

void EventDispatcher::clearStoredLogs() {
    writeStoredLogs(std::string());
}

std::string EventDispatcher::serializeCompressed(const google::protobuf::MessageLite& message) {
    std::string out;
    {
        google::protobuf::io::StringOutputStream sink(&out);
        GzipOutputStream::Options options;
        options.format = GzipOutputStream::GZIP;
        options.compression_level = GZIP_LEVEL;
        GzipOutputStream gzip(&sink, options);
        {
            google::protobuf::io::CodedOutputStream coded(&gzip);
            // The partial form: a message missing a required field is written as it stands.
            message.SerializePartialToCodedStream(&coded);
        }
        gzip.Close();
    }
    return out;
}

void EventDispatcher::writeStoredLogs(const std::string& bytes) {
    io::AppDataOutputStream file(STORED_LOGS_FILE, io::AppDataOutputStream::DURABLE);
    if (!bytes.empty()) file.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.close();
}

std::string EventDispatcher::makeLogKey(const std::string& accessToken) {
    if (accessToken.empty()) return accessToken;
    if (auto* session = dynamic_cast<Session*>(m_session.get())) {
        return accessToken + "," + session->getEncodedSessionValue();
    }
    return accessToken;
}

Event EventDispatcher::toProtoEvent(const lang::analytics::Record& record, int offsetSeconds) {
    Event event;
    event.set_name(record.name);
    event.set_timestamp(formatTimestamp(record.time + static_cast<int64_t>(offsetSeconds) * 1000));
    for (const auto& [key, value] : record.parameters) {
        Parameter* parameter = event.add_params();
        parameter->set_key(key);
        parameter->set_value(value);
    }
    return event;
}

std::optional<int> serverTimeOffset(unsigned long long serverSeconds, int64_t deviceSeconds) {
    if (serverSeconds == 0 || serverSeconds > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
        return std::nullopt;
    }
    const int64_t server = static_cast<int64_t>(serverSeconds);
    int64_t difference = 0;
    if (__builtin_sub_overflow(server, deviceSeconds, &difference)) return std::nullopt;
    if (difference >= -OFFSET_TOLERANCE_SECONDS && difference <= OFFSET_TOLERANCE_SECONDS) return 0;
    if (difference < std::numeric_limits<int>::min() || difference > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(difference);
}

} // namespace kcs::analytics
