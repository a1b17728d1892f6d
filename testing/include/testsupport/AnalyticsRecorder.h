#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/base/ThreadAnnotations.h"
#include "lang/Analytics.h"

namespace testsupport {

// Collects every analytics event while alive, one line each: the name, then " key=value" for each
// parameter that has a value, in key order; "group_id" is left out. Thread-safe.
class AnalyticsRecorder : public lang::analytics::Listener {
public:
    AnalyticsRecorder() { lang::analytics::addListener(this); }
    ~AnalyticsRecorder() override { lang::analytics::removeListener(this); }
    AnalyticsRecorder(const AnalyticsRecorder&) = delete;
    AnalyticsRecorder& operator=(const AnalyticsRecorder&) = delete;

    void onEvent(const lang::analytics::Record& record) override {
        std::string line = record.name;
        for (const auto& [key, value] : record.parameters) {
            if (key != "group_id" && !value.empty()) line += " " + key + "=" + value;
        }
        std::function<void()> onEvent;
        {
            host::base::MutexLock lock(m_mutex);
            m_lines.push_back(std::move(line));
            onEvent = m_onEvent;
        }
        if (onEvent) onEvent();
    }
    // Every line, oldest first.
    std::vector<std::string> lines() const {
        host::base::MutexLock lock(m_mutex);
        return m_lines;
    }
    // The lines of the events named `name`, oldest first.
    std::vector<std::string> named(const std::string& name) const {
        host::base::MutexLock lock(m_mutex);
        std::vector<std::string> found;
        for (const auto& line : m_lines) {
            if (line == name || line.starts_with(name + " ")) found.push_back(line);
        }
        return found;
    }
    void clear() {
        host::base::MutexLock lock(m_mutex);
        m_lines.clear();
    }
    // Called after each event is recorded, on the thread that sent it; empty for none.
    void setOnEvent(std::function<void()> onEvent) {
        host::base::MutexLock lock(m_mutex);
        m_onEvent = std::move(onEvent);
    }

private:
    mutable host::base::Mutex m_mutex;
    std::vector<std::string> m_lines TESSEL_GUARDED_BY(m_mutex);
    std::function<void()> m_onEvent TESSEL_GUARDED_BY(m_mutex);
};

} // namespace testsupport
