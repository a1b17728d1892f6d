#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace host::base {

namespace detail {

template <typename Method>
struct MemberClass;
template <typename Signature, typename C>
struct MemberClass<Signature C::*> {
    using type = C;
};

template <typename Call>
struct FirstParameter;
template <typename C, typename R, typename First, typename... Rest>
struct FirstParameter<R (C::*)(First, Rest...) const> {
    using type = First;
};
template <typename C, typename R, typename First, typename... Rest>
struct FirstParameter<R (C::*)(First, Rest...)> {
    using type = First;
};

// What a callable's first parameter asks for: the object itself (`T&`) or a strong reference
// (`std::shared_ptr<T>`).
template <typename Parameter>
struct Locked {
    using Target = Parameter;
    static constexpr bool SHARED = false;
};
template <typename T>
struct Locked<std::shared_ptr<T>> {
    using Target = T;
    static constexpr bool SHARED = true;
};

template <typename T, typename Base>
std::shared_ptr<T> lockAs(const std::weak_ptr<Base>& weak) {
    static_assert(std::is_base_of_v<T, Base> || std::is_base_of_v<Base, T>,
                  "the weak reference must hold the bound class, a base or a subclass of it");
    std::shared_ptr<Base> locked = weak.lock();
    if constexpr (std::is_same_v<T, Base>) {
        return locked;
    } else {
        // The caller names the class it bound; the object is that class.
        return std::static_pointer_cast<T>(std::move(locked));
    }
}

template <typename T, typename Base, typename Method>
class WeakMemberCall {
public:
    WeakMemberCall(std::weak_ptr<Base> weak, Method method) : m_weak(std::move(weak)), m_method(method) {}

    template <typename... Args>
        requires std::invocable<Method, T&, Args...>
    void operator()(Args&&... args) const {
        if (std::shared_ptr<T> self = lockAs<T>(m_weak)) std::invoke(m_method, *self, std::forward<Args>(args)...);
    }

private:
    std::weak_ptr<Base> m_weak;
    Method m_method;
};

template <typename Base, typename Body>
class WeakBodyCall {
    using Parameter = std::remove_cvref_t<typename FirstParameter<decltype(&Body::operator())>::type>;
    using T = typename Locked<Parameter>::Target;
    static constexpr bool SHARED = Locked<Parameter>::SHARED;

public:
    WeakBodyCall(std::weak_ptr<Base> weak, Body body) : m_weak(std::move(weak)), m_body(std::move(body)) {}

    template <typename... Args>
        requires std::invocable<Body&, std::conditional_t<SHARED, std::shared_ptr<T>, T&>, Args...>
    void operator()(Args&&... args) {
        std::shared_ptr<T> self = lockAs<T>(m_weak);
        if (!self) return;
        if constexpr (SHARED) {
            m_body(self, std::forward<Args>(args)...);
        } else {
            m_body(*self, std::forward<Args>(args)...);
        }
    }

    template <typename... Args>
        requires std::invocable<const Body&, std::conditional_t<SHARED, std::shared_ptr<T>, T&>, Args...>
    void operator()(Args&&... args) const {
        std::shared_ptr<T> self = lockAs<T>(m_weak);
        if (!self) return;
        if constexpr (SHARED) {
            m_body(self, std::forward<Args>(args)...);
        } else {
            m_body(*self, std::forward<Args>(args)...);
        }
    }

private:
    std::weak_ptr<Base> m_weak;
    Body m_body;
};

} // namespace detail

// Binds `method` of the object behind `weak` into a callable that forwards its arguments to the
// method while the object lives and does nothing once it is gone (the method's result, if any, is
// dropped). `weak` may hold a base of the method's class, as `weak_from_this()` of a class that
// inherits `enable_shared_from_this` from a base does; the object must then be of the method's
// class. The object is held strongly for the length of each call. Runs on whatever thread calls it.
template <typename Base, typename Method>
    requires std::is_member_function_pointer_v<Method>
auto bindWeak(std::weak_ptr<Base> weak, Method method) {
    using T = typename detail::MemberClass<Method>::type;
    return detail::WeakMemberCall<T, Base, Method>(std::move(weak), method);
}

template <typename Base, typename Method>
    requires std::is_member_function_pointer_v<Method>
auto bindWeak(const std::shared_ptr<Base>& self, Method method) {
    return bindWeak(std::weak_ptr<Base>(self), method);
}

// The same for a callback that does more than one member call: `body` takes the live object first,
// as `T&` or `std::shared_ptr<T>` (its class is read from that parameter), then the callback's
// arguments, and is not called once the object is gone.
//
//     animate(..., bindWeak(weak_from_this(), [](CHMainView& me, bool finished) { ... }));
template <typename Base, typename Body>
    requires(!std::is_member_function_pointer_v<Body>)
auto bindWeak(std::weak_ptr<Base> weak, Body body) {
    return detail::WeakBodyCall<Base, Body>(std::move(weak), std::move(body));
}

template <typename Base, typename Body>
    requires(!std::is_member_function_pointer_v<Body>)
auto bindWeak(const std::shared_ptr<Base>& self, Body body) {
    return bindWeak(std::weak_ptr<Base>(self), std::move(body));
}

namespace detail {

// A callable taking exactly `Args`, for the host's callback overloads: it calls `method` with the
// arguments when the method takes them and with none when it takes none (a button's action that
// does not need its sender).
template <typename... Args, typename Base, typename Method>
auto bindWeakFor(std::weak_ptr<Base> weak, Method method) {
    using T = typename MemberClass<Method>::type;
    static_assert(std::is_invocable_v<Method, T&, Args...> || std::is_invocable_v<Method, T&>,
                  "the method must take the callback's arguments or none");
    return [call = bindWeak(std::move(weak), method)](Args... args) {
        if constexpr (std::is_invocable_v<Method, T&, Args...>) {
            call(std::forward<Args>(args)...);
        } else {
            ((void)args, ...);
            call();
        }
    };
}

} // namespace detail

} // namespace host::base
