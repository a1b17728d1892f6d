#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "lang/Object.h"
#include "lang/event/Event.h"
#include "lang/event/Link.h"
#include "payment/Statemap.h"

namespace kcs::payment {

class PaymentTransaction;

// Hears a transaction's notices. Each call gets the transaction itself. Event thread.
class PaymentTransactionListener {
public:
    virtual ~PaymentTransactionListener() = default;
    virtual void onStateEntered(const std::shared_ptr<PaymentTransaction>& transaction) { (void)transaction; }
    virtual void onClosed(const std::shared_ptr<PaymentTransaction>& transaction) { (void)transaction; }
    virtual void onConfirm(const std::shared_ptr<PaymentTransaction>& transaction) { (void)transaction; }
    virtual void onPending(const std::shared_ptr<PaymentTransaction>& transaction) { (void)transaction; }
    virtual void onClosePending(const std::shared_ptr<PaymentTransaction>& transaction) { (void)transaction; }
    virtual void onStatusChanged(const std::shared_ptr<PaymentTransaction>& transaction) { (void)transaction; }
};

// One state of the transaction; one shared instance each.
class PaymentTransactionState {
public:
    enum Id : int {
        PURCHASING = 0,
        PENDING = 1,
        PENDING_ACCEPTED = 2,
        WAITING_ACCEPT = 3,
        CLOSING_PENDING = 4,
        CONFIRMING = 5,
        CLOSED = 6,
    };
    static const PaymentTransactionState& get(Id id);
    const char* getName() const { return m_name; }
    Id getId() const { return m_id; }

private:
    constexpr PaymentTransactionState(const char* name, Id id) : m_name(name), m_id(id) {}
    const char* m_name;
    Id m_id;
};

// One in-app purchase from the payment handed to the store until it is closed: waits for the
// store's answer with time-outs, keeps the result and tells its listener. Transitions that the
// current state does not define throw statemap::TransitionUndefinedException; a transition
// started from inside another's actions throws statemap::StateUndefinedException. Timer
// deliveries left over from an earlier timer, or arriving after destruction, do nothing.
// Event thread only.
class PaymentTransaction {
public:
    // No status yet.
    static constexpr int STATUS_NONE = -1;
    // The status of the one-time notice that the purchase still waits.
    static constexpr int STATUS_WAITING = 5;
    // Time-outs, in seconds, of the first answer and of each poll.
    static constexpr float START_TIMEOUT_SECONDS = 6.0f;
    static constexpr float POLL_TIMEOUT_SECONDS = 5.0f;

    // A transaction in Purchasing. `listener` is not owned and must outlive it (null: no notices).
    static std::shared_ptr<PaymentTransaction> create(PaymentTransactionListener* listener);
    // Drops the timer.
    ~PaymentTransaction();
    PaymentTransaction(const PaymentTransaction&) = delete;
    PaymentTransaction& operator=(const PaymentTransaction&) = delete;

    void accept();
    void close(int status);
    void purchased(int status, const std::string& transactionId, const std::map<std::string, std::string>& data);
    void poll();
    void finished(int status, const std::string& transactionId, const std::map<std::string, std::string>& data);
    void timeout();
    void start();

    // The current state; null while a transition runs its actions.
    const PaymentTransactionState* getState() const { return m_state; }
    const PaymentTransactionState* getPreviousState() const { return m_previousState; }
    // The transition running now ("" between transitions).
    const std::string& getTransition() const { return m_transition; }

    int getStatus() const { return m_status; }
    const std::string& getTransactionId() const { return m_transactionId; }
    void setTransactionId(const std::string& transactionId) { m_transactionId = transactionId; }
    const std::map<std::string, std::string>& getData() const { return m_data; }

    // With the flag on, each state set writes "ENTER STATE     : <name>\n" to `stream`.
    void setDebugFlag(bool debug) { m_debug = debug; }
    void setDebugStream(std::ostream* stream) { m_debugStream = stream; }

private:
    using State = PaymentTransactionState;

    explicit PaymentTransaction(PaymentTransactionListener* listener);

    std::shared_ptr<PaymentTransaction> self() const;
    // The current state, or StateUndefinedException while a transition runs.
    State::Id current() const;
    [[noreturn]] void undefined(const char* transition) const;
    // Runs exit, actions (state cleared), the new state and its entry.
    template <class Actions>
    void change(const char* transition, State::Id target, Actions actions);
    void change(const char* transition, State::Id target);
    // Runs the actions with the state cleared, then sets the same state again.
    template <class Actions>
    void stay(const char* transition, Actions actions);
    void setState(State::Id id);
    void entry(State::Id id);
    void exit(State::Id id);

    void setStatus(int status);
    void setTransaction(const std::string& transactionId, const std::map<std::string, std::string>& data);
    void startTimer(float seconds);
    void stopTimer();
    void waitNotice();
    void onTimer(uint64_t generation);

    std::weak_ptr<PaymentTransaction> m_self;
    // Carries the timer generation it was armed with; only the latest generation counts.
    lang::event::Event<void(uint64_t)> m_timerEvent{"PaymentTransaction::timer"};
    PaymentTransactionListener* m_listener;
    const State* m_state;
    const State* m_previousState = nullptr;
    std::string m_transition;
    bool m_debug = false;
    std::ostream* m_debugStream = nullptr;
    int m_status = STATUS_NONE;
    std::string m_transactionId;
    std::map<std::string, std::string> m_data;
    lang::Ptr<lang::event::Link> m_timer;
    uint64_t m_timerGeneration = 0;
    bool m_waitNoticeSent = false;
};

} // namespace kcs::payment
