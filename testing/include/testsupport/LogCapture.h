#pragma once

#include <string>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "lang/Log.h"

namespace testsupport {

// Collects every log record while alive, as "<LEVEL> <tag>: <message>". Thread-safe.
class LogCapture : public lang::log::Listener {
public:
    LogCapture() { lang::log::addListener(this); }
    ~LogCapture() override { lang::log::removeListener(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void onLog(const lang::log::Record& record) override {
        host::base::MutexLock lock(m_mutex);
        m_records.push_back(record);
    }
    // Every record as "<LEVEL> <tag>: <message>", oldest first.
    std::vector<std::string> lines() {
        host::base::MutexLock lock(m_mutex);
        std::vector<std::string> result;
        for (const auto& record : m_records) {
            result.push_back(std::string(lang::log::getLevelName(record.level)) + " " + record.tag + ": " +
                             record.message);
        }
        return result;
    }
    // The messages logged at `level` with `tag`, oldest first.
    std::vector<std::string> messages(int level, const std::string& tag) {
        host::base::MutexLock lock(m_mutex);
        std::vector<std::string> result;
        for (const auto& record : m_records) {
            if (record.level == level && record.tag == tag) result.push_back(record.message);
        }
        return result;
    }
    void clear() {
        host::base::MutexLock lock(m_mutex);
        m_records.clear();
    }

private:
    host::base::Mutex m_mutex;
    std::vector<lang::log::Record> m_records TESSEL_GUARDED_BY(m_mutex); // file and function are literals
};

} // namespace testsupport

// The message of the exception of `type` that `statement` throws, or "<nothing thrown>".
#define THROWN_MESSAGE(type, statement) \
    [&]() -> std::string {              \
        try {                           \
            statement;                  \
        } catch (const type& e) {       \
            return e.what();            \
        }                               \
        return "<nothing thrown>";      \
    }()
