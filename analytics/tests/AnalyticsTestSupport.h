/*
 * Support for the analytics tests. It provides a session with a fixed application id, the resolved
 * path of the stored-logs file, and raw file reads and writes. It also provides zlib compression
 * and inflation that run apart from the dispatcher's code, so tests can build or inspect its file
 * independently. A builder makes EventLog messages with predictable names.
 */
#pragma once

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "analytics/EventDispatcher.h"
#include "analytics/analyticsevents.pb.h"
#include "FakeSession.h"
#include "core/IdentitySession.h"
#include "io/FileSystem.h"

namespace kcs::analytics::test {

// A session with a token the test sets; no refresh hook knows it, so a 401 reaches the caller.
class FakeSession : public coretest::FakeSession {
public:
    explicit FakeSession(const std::string& baseUrl = "http://127.0.0.1:9", std::string token = "tcloud-fake")
        : coretest::FakeSession(baseUrl, std::move(token), "") {
        // The application id parameter is set here so that requests made through this session
        // carry one.
        setParameter(IdentitySessionParameters::APPLICATION_ID, "app1");
    }
};

// The same path that the dispatcher's loader resolves from STORED_LOGS_FILE, so tests can delete,
// overwrite or inspect that file.
inline std::string storedLogsPath() {
    return io::AppDataFileSystem::abspath(EventDispatcher::STORED_LOGS_FILE);
}

// A missing or unreadable file reads as an empty string.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    // Creates the parent directories first, then truncates any existing file before writing.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// zlib's own compression, apart from the code under test: `windowBits` 31 for gzip, 15 for zlib.
inline std::string deflateWith(const std::string& bytes, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // Sized by deflateBound plus 32 spare bytes, so the single Z_FINISH call below has room to
    // finish the stream.
    std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Trims the buffer to the bytes deflate actually produced.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// zlib's inflation of a gzip or zlib stream; empty on failure.
inline std::string inflateAny(const std::string& bytes) {
    z_stream stream{};
    // A windowBits value of 47 is 32 + 15: zlib detects a gzip or a zlib header by itself and uses
    // a 32 KiB window.
    inflateInit2(&stream, 47);
    std::string out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    // Inflates in 16 KiB chunks while zlib reports progress; Z_STREAM_END is the only success, and
    // truncated or corrupt input gives an empty string.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof(buffer) - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

// Each event gets the name prefix+i, one fixed timestamp and a single parameter k=v<i>. For
// example, makeLog("t", 2, "x") has events x0 (k=v0) and x1 (k=v1) under the key "t".
inline EventLog makeLog(const std::string& key, int events, const std::string& prefix = "e") {
    EventLog log;
    log.set_key(key);
    for (int i = 0; i < events; ++i) {
        Event* event = log.add_events();
        event->set_name(prefix + std::to_string(i));
        event->set_timestamp("2016-03-01T08:55:07.042+0000");
        Parameter* parameter = event->add_params();
        parameter->set_key("k");
        parameter->set_value("v" + std::to_string(i));
    }
    return log;
}

} // namespace kcs::analytics::test
