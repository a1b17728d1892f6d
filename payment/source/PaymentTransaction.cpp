#include "payment/PaymentTransaction.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

namespace kcs::payment {
namespace {

constexpr const char* TAG = "PaymentTransaction";

constexpr PaymentTransactionState::Id PURCHASING = PaymentTransactionState::PURCHASING;
constexpr PaymentTransactionState::Id PENDING = PaymentTransactionState::PENDING;
constexpr PaymentTransactionState::Id PENDING_ACCEPTED = PaymentTransactionState::PENDING_ACCEPTED;
constexpr PaymentTransactionState::Id WAITING_ACCEPT = PaymentTransactionState::WAITING_ACCEPT;
constexpr PaymentTransactionState::Id CLOSING_PENDING = PaymentTransactionState::CLOSING_PENDING;
constexpr PaymentTransactionState::Id CONFIRMING = PaymentTransactionState::CONFIRMING;
constexpr PaymentTransactionState::Id CLOSED = PaymentTransactionState::CLOSED;

constexpr int STATUS_DEFERRED = 3;

} // namespace

const PaymentTransactionState& PaymentTransactionState::get(Id id) {
    static const PaymentTransactionState states[] = {
        {"Transaction::Purchasing", PURCHASING},
        {"Transaction::Pending", PENDING},
        {"Transaction::PendingAccepted", PENDING_ACCEPTED},
        {"Transaction::WaitingAccept", WAITING_ACCEPT},
        {"Transaction::ClosingPending", CLOSING_PENDING},
        {"Transaction::Confirming", CONFIRMING},
        {"Transaction::Closed", CLOSED},
    };
    return states[id];
}

std::shared_ptr<PaymentTransaction> PaymentTransaction::create(PaymentTransactionListener* listener) {
    std::shared_ptr<PaymentTransaction> transaction(new PaymentTransaction(listener));
    transaction->m_self = transaction;
    return transaction;
}

PaymentTransaction::PaymentTransaction(PaymentTransactionListener* listener)
    : m_listener(listener), m_state(&State::get(PURCHASING)) {}

PaymentTransaction::~PaymentTransaction() { stopTimer(); }

std::shared_ptr<PaymentTransaction> PaymentTransaction::self() const {
    return std::shared_ptr<PaymentTransaction>(m_self); // std::bad_weak_ptr once no longer owned
}

PaymentTransaction::State::Id PaymentTransaction::current() const {
    if (!m_state) throw statemap::StateUndefinedException(m_transition);
    return m_state->getId();
}

void PaymentTransaction::undefined(const char* transition) const {
    throw statemap::TransitionUndefinedException(m_state->getName(), transition);
}

void PaymentTransaction::setState(State::Id id) {
    m_state = &State::get(id);
    if (m_debug && m_debugStream) *m_debugStream << "ENTER STATE     : " << m_state->getName() << "\n";
}

template <class Actions>
void PaymentTransaction::change(const char* transition, State::Id target, Actions actions) {
    const State::Id from = m_state->getId();
    exit(from);
    m_transition = transition;
    m_previousState = m_state;
    m_state = nullptr;
    try {
        actions();
    } catch (...) {
        setState(target);
        m_transition.clear();
        throw;
    }
    setState(target);
    m_transition.clear();
    entry(target);
}

void PaymentTransaction::change(const char* transition, State::Id target) {
    exit(m_state->getId());
    m_transition = transition;
    setState(target);
    m_transition.clear();
    entry(target);
}

template <class Actions>
void PaymentTransaction::stay(const char* transition, Actions actions) {
    const State::Id same = m_state->getId();
    m_transition = transition;
    m_previousState = m_state;
    m_state = nullptr;
    try {
        actions();
    } catch (...) {
        setState(same);
        m_transition.clear();
        throw;
    }
    setState(same);
    m_transition.clear();
}

void PaymentTransaction::entry(State::Id id) {
    if (!m_listener) return;
    switch (id) {
    case PURCHASING:
        break;
    case PENDING:
        m_listener->onStateEntered(self());
        m_listener->onPending(self());
        break;
    case PENDING_ACCEPTED:
    case WAITING_ACCEPT:
        m_listener->onStateEntered(self());
        break;
    case CLOSING_PENDING:
        m_listener->onStateEntered(self());
        m_listener->onClosePending(self());
        break;
    case CONFIRMING:
        m_listener->onStateEntered(self());
        m_listener->onConfirm(self());
        break;
    case CLOSED:
        m_listener->onClosed(self());
        break;
    }
}

void PaymentTransaction::exit(State::Id id) {
    switch (id) {
    case PURCHASING:
    case WAITING_ACCEPT:
    case CLOSING_PENDING:
    case CONFIRMING:
        stopTimer();
        break;
    default:
        break;
    }
}

void PaymentTransaction::accept() {
    switch (current()) {
    case PENDING:
        return change("accept", PENDING_ACCEPTED, [this] {
            setStatus(STATUS_DEFERRED);
            stopTimer();
        });
    case WAITING_ACCEPT:
        return change("accept", CLOSING_PENDING);
    default:
        undefined("accept");
    }
}

void PaymentTransaction::close(int status) {
    switch (current()) {
    case PENDING:
    case CONFIRMING:
        return change("close", CLOSED, [this, status] { setStatus(status); });
    case WAITING_ACCEPT:
    case CLOSING_PENDING:
        return change("close", CLOSED);
    default:
        undefined("close");
    }
}

void PaymentTransaction::purchased(int status, const std::string& transactionId,
                                   const std::map<std::string, std::string>& data) {
    switch (current()) {
    case PURCHASING:
        return change("purchased", CONFIRMING, [&] { setTransaction(transactionId, data); });
    case PENDING:
    case PENDING_ACCEPTED:
        return change("purchased", WAITING_ACCEPT, [&] {
            setStatus(status);
            setTransaction(transactionId, data);
        });
    default:
        undefined("purchased");
    }
}

void PaymentTransaction::poll() {
    switch (current()) {
    case PENDING:
    case CONFIRMING:
        return stay("poll", [this] {
            startTimer(POLL_TIMEOUT_SECONDS);
            waitNotice();
        });
    case WAITING_ACCEPT:
    case CLOSING_PENDING:
        return stay("poll", [this] { startTimer(POLL_TIMEOUT_SECONDS); });
    default:
        undefined("poll");
    }
}

void PaymentTransaction::finished(int status, const std::string& transactionId,
                                  const std::map<std::string, std::string>& data) {
    const auto record = [&] {
        setStatus(status);
        setTransaction(transactionId, data);
    };
    switch (current()) {
    case PURCHASING:
        return change("finished", CLOSED, record);
    case PENDING:
    case PENDING_ACCEPTED:
        return change("finished", WAITING_ACCEPT, record);
    default:
        undefined("finished");
    }
}

void PaymentTransaction::timeout() {
    switch (current()) {
    case PURCHASING:
    case PENDING:
        return change("timeout", PENDING);
    case WAITING_ACCEPT:
        return change("timeout", WAITING_ACCEPT, [this] {
            if (m_listener) m_listener->onPending(self());
        });
    case CLOSING_PENDING:
        return change("timeout", CLOSING_PENDING);
    case CONFIRMING:
        return change("timeout", CONFIRMING);
    case PENDING_ACCEPTED:
    case CLOSED:
        return;
    }
}

void PaymentTransaction::start() {
    if (current() != PURCHASING) undefined("start");
    stay("start", [this] { startTimer(START_TIMEOUT_SECONDS); });
}

void PaymentTransaction::setStatus(int status) {
    m_status = status;
    if (m_listener) m_listener->onStatusChanged(self());
}

void PaymentTransaction::setTransaction(const std::string& transactionId,
                                        const std::map<std::string, std::string>& data) {
    m_transactionId = transactionId;
    m_data = data;
}

void PaymentTransaction::startTimer(float seconds) {
    const uint64_t generation = ++m_timerGeneration;
    auto& processor = lang::event::EventProcessor::getDefault();
    std::weak_ptr<PaymentTransaction> weak = m_self;
    m_timer = processor.doListen(
        m_timerEvent,
        [weak](uint64_t delivered) {
            if (auto transaction = weak.lock()) transaction->onTimer(delivered);
        },
        true, nullptr);
    processor.enqueue(0, seconds, m_timerEvent, generation);
}

void PaymentTransaction::stopTimer() { m_timer = nullptr; }

void PaymentTransaction::waitNotice() {
    if (m_waitNoticeSent) return;
    m_waitNoticeSent = true;
    m_status = STATUS_WAITING;
    if (m_listener) m_listener->onStatusChanged(self());
}

void PaymentTransaction::onTimer(uint64_t generation) {
    // A delivery armed before the latest startTimer, or before stopTimer, is stale.
    if (generation != m_timerGeneration || !m_timer) return;
    try {
        timeout();
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "timeout failed: %s", e.what());
    }
}

} // namespace kcs::payment
