#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/base/BindWeak.h"
#include "host/base/ThreadAnnotations.h"

namespace host::base {

// The application's activation notifications, posted by the application object.
inline constexpr const char* APPLICATION_DID_BECOME_ACTIVE_NOTIFICATION =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* APPLICATION_WILL_RESIGN_ACTIVE_NOTIFICATION =
    "UIApplicationWillResignActiveNotification";

// A posted notification: its name, the object it is about (may be null; observers know its type
// from the name) and extra values by key.
struct Notification {
    std::string name;
    std::shared_ptr<void> object;
    std::map<std::string, std::any> userInfo;
};

class NotificationCenter;

// Keeps one observation registered while it lives; destroying or resetting it removes the
// observer, after which the observer is never called again (unless a delivery has already
// started on another thread). Move-only. Thread-safe.
class NotificationToken {
public:
    NotificationToken() = default;
    NotificationToken(NotificationToken&& other) noexcept = default;
    NotificationToken& operator=(NotificationToken&& other) noexcept;
    ~NotificationToken() { reset(); }

    void reset();
    bool isActive() const { return m_entry != nullptr; }

private:
    friend class NotificationCenter;
    struct Entry;

    NotificationToken(NotificationCenter* center, std::shared_ptr<Entry> entry)
        : m_center(center), m_entry(std::move(entry)) {}

    NotificationCenter* m_center = nullptr;
    std::shared_ptr<Entry> m_entry;
};

// Delivers notifications by name, synchronously on the posting thread, to the matching observers
// in the order they registered. Observers may add or remove observers (themselves included) and
// post while being called; an observer added during a delivery first hears the next post.
// Thread-safe; no lock is held while an observer runs.
class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    // The process's default centre; lives as long as the process.
    static NotificationCenter& defaultCenter();

    // Registers `block` for notifications called `name` (every name when empty) about `object`
    // (any object when null). The observation lasts as long as the returned token.
    [[nodiscard]] NotificationToken addObserver(std::string name, const void* object, Block block);
    // The same with `method` of the object behind `weak`, which takes the notification or nothing;
    // once the object is gone the observer stays registered but calls nothing.
    template <typename Base, typename Method>
        requires std::is_member_function_pointer_v<Method>
    [[nodiscard]] NotificationToken addObserver(std::string name, const void* object, const std::weak_ptr<Base>& weak,
                                                Method method) {
        return addObserver(std::move(name), object, Block(detail::bindWeakFor<const Notification&>(weak, method)));
    }

    void post(const Notification& notification);
    void post(std::string name, std::shared_ptr<void> object = nullptr,
              std::map<std::string, std::any> userInfo = {});

private:
    friend class NotificationToken;

    void remove(const NotificationToken::Entry* entry);

    Mutex m_mutex;
    std::vector<std::shared_ptr<NotificationToken::Entry>> m_entries TESSEL_GUARDED_BY(m_mutex);
};

struct NotificationToken::Entry {
    std::string name;
    const void* object;
    NotificationCenter::Block block;
    std::atomic<bool> removed{false};
};

} // namespace host::base
