#pragma once

#include <stdexcept>
#include <string>

// The state machine errors of the purchase transaction.
namespace statemap {

// Names are kept to this many characters.
constexpr size_t MAX_NAME_LENGTH = 100;

// A transition that the current state does not define.
class TransitionUndefinedException : public std::runtime_error {
public:
    TransitionUndefinedException(const std::string& state, const std::string& transition)
        : std::runtime_error("no such transition in current state"),
          m_state(state.substr(0, MAX_NAME_LENGTH)),
          m_transition(transition.substr(0, MAX_NAME_LENGTH)) {}
    const std::string& getState() const { return m_state; }
    const std::string& getTransition() const { return m_transition; }

private:
    std::string m_state;
    std::string m_transition;
};

// A transition invoked while another one runs its actions.
class StateUndefinedException : public std::runtime_error {
public:
    explicit StateUndefinedException(const std::string& transition)
        : std::runtime_error("transition invoked while in transition"),
          m_transition(transition.substr(0, MAX_NAME_LENGTH)) {}
    // The transition that was invoked.
    const std::string& getTransition() const { return m_transition; }

private:
    std::string m_transition;
};

} // namespace statemap
