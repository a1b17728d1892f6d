/*
 * Keeps a process-wide table of media scripts by URL, guarded by a mutex, with an optional default
 * returned for any URL that has no entry of its own. The instance is never deleted, so it outlives
 * static destruction.
 */
#include "host/media/TestCatalogue.h"

#include "host/base/Settings.h"

namespace host::media {

TestCatalogue& TestCatalogue::shared() {
    static TestCatalogue* catalogue = new TestCatalogue;
    return *catalogue;
}

void TestCatalogue::set(const std::string& url, MediaScript script) {
    host::base::MutexLock lock(m_mutex);
    m_entries[url] = std::move(script);
}

void TestCatalogue::remove(const std::string& url) {
    host::base::MutexLock lock(m_mutex);
    m_entries.erase(url);
}

void TestCatalogue::setDefault(std::optional<MediaScript> script) {
    host::base::MutexLock lock(m_mutex);
    m_default = std::move(script);
}

void TestCatalogue::loadDefaultFromSettings(const host::base::Settings& settings) {
    // Without the duration setting, any existing default is left as it is.
    if (!settings.contains(DEFAULT_DURATION_SETTING)) return;
    MediaScript script;
    script.durationSeconds = static_cast<double>(settings.getInteger(DEFAULT_DURATION_SETTING, 40));
    script.loadDelayMillis = settings.getInteger(DEFAULT_LOAD_DELAY_SETTING, 0);
    // Negative settings are clamped to zero rather than rejected.
    if (script.durationSeconds < 0) script.durationSeconds = 0;
    if (script.loadDelayMillis < 0) script.loadDelayMillis = 0;
    setDefault(script);
}

std::optional<MediaScript> TestCatalogue::lookup(const std::string& url) const {
    host::base::MutexLock lock(m_mutex);
    auto it = m_entries.find(url);
    // Only an exact string match counts, so a URL that differs in its query falls to the default.
    if (it != m_entries.end()) return it->second;
    return m_default;
}

// Both the entries and the default are cleared, so tests do not see each other's scripts.
void TestCatalogue::resetForTesting() {
    host::base::MutexLock lock(m_mutex);
    m_entries.clear();
    m_default.reset();
}

} // namespace host::media
