/*
 * Delivers named notifications to registered blocks, filtered by name and by sender object.
 * addObserver stores a shared entry in the center's list and returns a token that owns it, and
 * resetting or reassigning that token removes the entry. post copies the matching entries under
 * the mutex and calls their blocks after releasing it, so a block may add or remove observers. An
 * entry removed during delivery is skipped through its removed flag.
 */
#include "host/base/NotificationCenter.h"

#include <algorithm>

namespace host::base {

NotificationToken& NotificationToken::operator=(NotificationToken&& other) noexcept {
    if (this != &other) {
        // This token's own registration is dropped before it takes the other's, so reassigning a
        // token never leaves its old observer registered.
        reset();
        m_center = other.m_center;
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

void NotificationToken::reset() {
    if (m_entry) {
        m_center->remove(m_entry.get());
        m_entry.reset();
    }
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter; // outlives static tokens
    return *center;
}

NotificationToken NotificationCenter::addObserver(std::string name, const void* object, Block block) {
    auto entry = std::make_shared<NotificationToken::Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->block = std::move(block);
    MutexLock lock(m_mutex);
    m_entries.push_back(entry);
    return NotificationToken(this, std::move(entry));
}

void NotificationCenter::remove(const NotificationToken::Entry* entry) {
    std::shared_ptr<NotificationToken::Entry> removed; // its block dies outside the lock
    MutexLock lock(m_mutex);
    auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.get() == entry; });
    if (it == m_entries.end()) return;
    (*it)->removed = true;
    removed = std::move(*it);
    m_entries.erase(it);
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<NotificationToken::Entry>> matching;
    {
        MutexLock lock(m_mutex);
        for (const auto& entry : m_entries) {
            // An empty name or a null object acts as a wildcard, so an entry with both matches
            // every post.
            if ((entry->name.empty() || entry->name == notification.name) &&
                (entry->object == nullptr || entry->object == notification.object.get())) {
                matching.push_back(entry);
            }
        }
    }
    for (const auto& entry : matching) {
        if (!entry->removed && entry->block) entry->block(notification);
    }
}

void NotificationCenter::post(std::string name, std::shared_ptr<void> object,
                              std::map<std::string, std::any> userInfo) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

} // namespace host::base
