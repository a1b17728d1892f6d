#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "host/base/BindWeak.h"

namespace host::base {

enum class ObservingOptions {
    NONE,
    // The observer is also called once at registration, with the current value as old and new.
    INITIAL,
};

// Keeps one observation alive while it lives; destroying or resetting it ends the observation.
// It may outlive what it observes. Move-only; used on the thread of the observed value.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    ObservationToken(ObservationToken&& other) noexcept : m_cancel(std::exchange(other.m_cancel, nullptr)) {}
    ObservationToken& operator=(ObservationToken&& other) noexcept {
        if (this != &other) {
            reset();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    ~ObservationToken() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(m_cancel, nullptr)) cancel();
    }
    bool isActive() const { return m_cancel != nullptr; }

private:
    std::function<void()> m_cancel;
};

// A value whose every set tells its observers, in registration order and synchronously, the old
// and the new value, also when they are equal. Observers may set the value, add observers or end
// observations while being called; an observer ended during a set is not called after that.
// Not copyable: observations belong to this instance. Main thread only (or one owning thread).
template <typename T>
class Observable {
public:
    using Callback = std::function<void(const T& oldValue, const T& newValue)>;

    Observable() : m_state(std::make_shared<State>()) {}
    explicit Observable(T initial) : m_state(std::make_shared<State>()) {
        m_state->value = std::move(initial);
    }
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return m_state->value; }

    void set(T value) {
        T oldValue = std::exchange(m_state->value, std::move(value));
        std::shared_ptr<State> state = m_state; // observers see the state even if this dies meanwhile
        std::vector<std::shared_ptr<Entry>> entries = state->entries;
        T newValue = state->value;
        for (const auto& entry : entries) {
            if (entry->active) entry->callback(oldValue, newValue);
        }
    }

    [[nodiscard]] ObservationToken observe(Callback callback,
                                           ObservingOptions options = ObservingOptions::NONE) {
        auto entry = std::make_shared<Entry>(Entry{std::move(callback), true});
        m_state->entries.push_back(entry);
        std::weak_ptr<State> weakState = m_state;
        ObservationToken token([weakState, raw = entry.get()] {
            auto state = weakState.lock();
            if (!state) return;
            std::erase_if(state->entries, [raw](const auto& e) {
                if (e.get() != raw) return false;
                e->active = false;
                return true;
            });
        });
        if (options == ObservingOptions::INITIAL) {
            T current = m_state->value;
            entry->callback(current, current);
        }
        return token;
    }

    // Observes with `method` of the object behind `weak`, which takes the old and the new value or
    // nothing; once the object is gone the observation stays registered but calls nothing.
    template <typename Base, typename Method>
        requires std::is_member_function_pointer_v<Method>
    [[nodiscard]] ObservationToken observe(const std::weak_ptr<Base>& weak, Method method,
                                           ObservingOptions options = ObservingOptions::NONE) {
        return observe(Callback(detail::bindWeakFor<const T&, const T&>(weak, method)), options);
    }

private:
    struct Entry {
        Callback callback;
        bool active;
    };
    struct State {
        T value{};
        std::vector<std::shared_ptr<Entry>> entries;
    };

    std::shared_ptr<State> m_state;
};

// Observes `select(*item).get()` through `outer`, an observable pointer (the player's current item,
// then its flag): the callback hears every set of the inner value of the current item, and every
// set of `outer`, with the values before and after (none while `outer` holds null). The token ends
// both observations. Same thread rules as Observable.
template <typename A, typename B>
[[nodiscard]] ObservationToken observeChain(
    Observable<std::shared_ptr<A>>& outer, std::function<Observable<B>&(A&)> select,
    std::function<void(const std::optional<B>& oldValue, const std::optional<B>& newValue)> callback,
    ObservingOptions options = ObservingOptions::NONE) {
    struct Chain {
        ObservationToken outerToken;
        ObservationToken innerToken;
        std::optional<B> current;
    };
    auto chain = std::make_shared<Chain>();
    std::weak_ptr<Chain> weakChain = chain;
    auto attach = [weakChain, select, callback](const std::shared_ptr<A>& item) {
        auto chain = weakChain.lock();
        if (!chain) return;
        chain->innerToken.reset();
        chain->current.reset();
        if (!item) return;
        Observable<B>& inner = select(*item);
        chain->current = inner.get();
        chain->innerToken = inner.observe([weakChain, callback](const B& oldValue, const B& newValue) {
            if (auto chain = weakChain.lock()) chain->current = newValue;
            callback(oldValue, newValue);
        });
    };
    attach(outer.get());
    chain->outerToken = outer.observe(
        [weakChain, attach, callback](const std::shared_ptr<A>&, const std::shared_ptr<A>& item) {
            auto chain = weakChain.lock();
            if (!chain) return;
            std::optional<B> oldValue = chain->current;
            attach(item);
            std::optional<B> newValue = chain->current;
            callback(oldValue, newValue);
        });
    if (options == ObservingOptions::INITIAL) callback(chain->current, chain->current);
    return ObservationToken([chain] {
        chain->outerToken.reset();
        chain->innerToken.reset();
    });
}

} // namespace host::base
