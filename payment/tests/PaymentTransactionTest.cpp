/*
 * Tests the PaymentTransaction state machine: which of the seven transitions each of the seven
 * states accepts, the state and status each leads to, and the listener notices it sends. Further
 * tests cover the timer armed by start() and poll(), the re-entrancy guard, throwing listeners,
 * exception names and the debug trace. Transitions run synchronously; only timeouts come through
 * the event processor, which is why the timer tests step it with advance().
 */
#include "payment/PaymentTransaction.h"

#include <gmock/gmock.h>

#include <sstream>

#include "lang/event/EventProcessor.h"
#include "testsupport/Fixture.h"

namespace kcs::payment {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = PaymentTransactionState;

// Records every notice by name; may throw or start a transition from onStatusChanged.
class RecordingListener : public PaymentTransactionListener {
public:
    void onStateEntered(const std::shared_ptr<PaymentTransaction>&) override { calls.push_back("onStateEntered"); }
    void onClosed(const std::shared_ptr<PaymentTransaction>&) override { calls.push_back("onClosed"); }
    void onConfirm(const std::shared_ptr<PaymentTransaction>&) override { calls.push_back("onConfirm"); }
    void onPending(const std::shared_ptr<PaymentTransaction>&) override { calls.push_back("onPending"); }
    void onClosePending(const std::shared_ptr<PaymentTransaction>&) override { calls.push_back("onClosePending"); }
    void onStatusChanged(const std::shared_ptr<PaymentTransaction>& transaction) override {
        calls.push_back("onStatusChanged");
        // A throw here escapes through the transition that sent the notice; a poll here starts a
        // transition while another is still running.
        if (throwOnStatus) throw std::runtime_error("listener failed");
        if (pollOnStatus) transaction->poll();
    }

    std::vector<std::string> calls;
    bool throwOnStatus = false;
    bool pollOnStatus = false;
};

class PaymentTransactionTest : public testsupport::FrameworkTest {
protected:
    // Advances the event processor by `seconds` in half-second steps.
    static void advance(float seconds) {
        // Steps are whole: advance(5.5) runs 11 updates, advance(1) runs 2, and advance(0.3) still
        // runs one 0.5 s step.
        for (float spent = 0; spent < seconds; spent += 0.5f) lang::event::EventProcessor::updateDefault(0.5f);
    }

    // A transaction brought into `state` along the shortest path, with the calls cleared.
    std::shared_ptr<PaymentTransaction> inState(State::Id state) {
        auto t = PaymentTransaction::create(&listener);
        // Each path uses only transitions the table allows. WAITING_ACCEPT and CLOSING_PENDING
        // start with status 0 from purchased(0, ...), and CLOSED with status 1 from finished(1,
        // ...).
        switch (state) {
        case State::PURCHASING:
            break;
        case State::PENDING:
            t->timeout();
            break;
        case State::PENDING_ACCEPTED:
            t->timeout();
            t->accept();
            break;
        case State::WAITING_ACCEPT:
            t->timeout();
            t->purchased(0, "w", {});
            break;
        case State::CLOSING_PENDING:
            t->timeout();
            t->purchased(0, "w", {});
            t->accept();
            break;
        case State::CONFIRMING:
            t->purchased(0, "c", {});
            break;
        case State::CLOSED:
            t->finished(1, "f", {});
            break;
        }
        // Confirms the path really lands in the wanted state, so a wrong path fails here rather
        // than as a puzzling table row.
        EXPECT_EQ(t->getState()->getId(), state);
        listener.calls.clear();
        return t;
    }

    RecordingListener listener;
};

TEST_F(PaymentTransactionTest, EveryStateAndTransition) {
    // Same order as the columns of the table below.
    const char* const transitions[] = {"accept", "close", "purchased", "poll", "finished", "timeout", "start"};
    auto apply = [](PaymentTransaction& t, const std::string& transition) {
        if (transition == "accept") t.accept();
        if (transition == "close") t.close(7);
        if (transition == "purchased") t.purchased(8, "p-id", {{"receipt-data", "r"}});
        if (transition == "poll") t.poll();
        if (transition == "finished") t.finished(9, "f-id", {{"product_id", "x"}});
        if (transition == "timeout") t.timeout();
        if (transition == "start") t.start();
    };
    // Per state, per transition: "<target state id> <status> <calls…>", or "throw".
    const std::map<State::Id, std::vector<std::string>> table = {
        {State::PURCHASING,
         {"throw", "throw", "5 -1 onStateEntered onConfirm", "throw", "6 9 onStatusChanged onClosed",
          "1 -1 onStateEntered onPending", "0 -1"}},
        {State::PENDING,
         {"2 3 onStatusChanged onStateEntered", "6 7 onStatusChanged onClosed", "3 8 onStatusChanged onStateEntered",
          "1 5 onStatusChanged", "3 9 onStatusChanged onStateEntered", "1 -1 onStateEntered onPending", "throw"}},
        {State::PENDING_ACCEPTED,
         {"throw", "throw", "3 8 onStatusChanged onStateEntered", "throw", "3 9 onStatusChanged onStateEntered", "2 3",
          "throw"}},
        {State::WAITING_ACCEPT,
         {"4 0 onStateEntered onClosePending", "6 0 onClosed", "throw", "3 0", "throw", "3 0 onPending onStateEntered",
          "throw"}},
        {State::CLOSING_PENDING,
         {"throw", "6 0 onClosed", "throw", "4 0", "throw", "4 0 onStateEntered onClosePending", "throw"}},
        {State::CONFIRMING,
         {"throw", "6 7 onStatusChanged onClosed", "throw", "5 5 onStatusChanged", "throw",
          "5 -1 onStateEntered onConfirm", "throw"}},
        {State::CLOSED, {"throw", "throw", "throw", "throw", "throw", "6 1", "throw"}},
    };
    // Each cell runs on a fresh transaction. Reading one: PENDING with poll gives "1 5
    // onStatusChanged". The transaction stays in PENDING (id 1), its status becomes 5, which is
    // STATUS_WAITING as a later test shows, and only the status notice is sent. Status -1 is
    // STATUS_NONE.
    for (const auto& [state, rows] : table) {
        for (size_t i = 0; i < rows.size(); ++i) {
            auto t = inState(state);
            const std::string row = std::string(State::get(state).getName()) + "." + transitions[i];
            std::string outcome;
            try {
                apply(*t, transitions[i]);
                outcome = std::to_string(t->getState()->getId()) + " " + std::to_string(t->getStatus());
                for (const auto& call : listener.calls) outcome += " " + call;
            } catch (const statemap::TransitionUndefinedException& e) {
                outcome = "throw";
                EXPECT_STREQ(e.what(), "no such transition in current state") << row;
                EXPECT_EQ(e.getState(), State::get(state).getName()) << row;
                EXPECT_EQ(e.getTransition(), transitions[i]) << row;
                EXPECT_EQ(t->getState()->getId(), state) << row;
                EXPECT_THAT(listener.calls, IsEmpty()) << row;
            }
            EXPECT_EQ(outcome, rows[i]) << row;
        }
    }
}

// From PURCHASING, purchased moves on without taking the status argument, yet it stores the id and
// the data.
TEST_F(PaymentTransactionTest, PurchasedKeepsIdAndDataButNotTheStatusFromPurchasing) {
    auto t = inState(State::PURCHASING);
    t->purchased(0, "tx", {{"receipt-data", "r"}});
    EXPECT_EQ(t->getStatus(), PaymentTransaction::STATUS_NONE);
    EXPECT_EQ(t->getTransactionId(), "tx");
    EXPECT_EQ(t->getData().at("receipt-data"), "r");
}

// start() arms a 6 s timer. After 5.5 s nothing has happened; after 6.5 s the timeout has moved
// the transaction to PENDING, and the timer does not fire again over the next 20 s.
TEST_F(PaymentTransactionTest, NoAnswerWithinSixSecondsMakesThePurchasePending) {
    auto t = inState(State::PURCHASING);
    t->start();
    advance(5.5f);
    EXPECT_EQ(t->getState()->getId(), State::PURCHASING);
    advance(1); // a delivery runs at the first update that finds its delay spent
    EXPECT_EQ(t->getState()->getId(), State::PENDING);
    EXPECT_THAT(listener.calls, ElementsAre("onStateEntered", "onPending"));
    advance(20);
    EXPECT_EQ(listener.calls.size(), 2u);
}

// poll() at 2 s rearms the timer for 5 s. At 6.5 s the start timer's old delivery has passed
// unheard; by 7.5 s the new one has fired, and a timeout in CONFIRMING re-enters it with
// onConfirm.
TEST_F(PaymentTransactionTest, ANewTimerLeavesNoStaleDeliveryBehind) {
    auto t = inState(State::PURCHASING);
    t->start();
    t->purchased(0, "tx", {});
    listener.calls.clear();
    advance(2);
    t->poll(); // due 5 s from now, at 7 s; the start timer's 6 s delivery must not count
    listener.calls.clear();
    advance(4.5f); // past the start timer's delivery
    EXPECT_THAT(listener.calls, IsEmpty());
    advance(1);
    EXPECT_THAT(listener.calls, ElementsAre("onStateEntered", "onConfirm"));
}

// In CONFIRMING the first poll sets STATUS_WAITING and notifies; the second leaves the status
// unchanged and sends nothing.
TEST_F(PaymentTransactionTest, TheWaitNoticeIsSentOnce) {
    auto t = inState(State::CONFIRMING);
    t->poll();
    t->poll();
    EXPECT_THAT(listener.calls, ElementsAre("onStatusChanged"));
    EXPECT_EQ(t->getStatus(), PaymentTransaction::STATUS_WAITING);
}

// The listener throws from the status notice. The exception reaches the caller with the new state
// and status 3 already set, but onStateEntered is never sent.
TEST_F(PaymentTransactionTest, AThrowingActionStillSetsTheNewStateWithoutItsEntry) {
    auto t = inState(State::PENDING);
    listener.throwOnStatus = true;
    EXPECT_THROW(t->accept(), std::runtime_error);
    EXPECT_EQ(t->getState()->getId(), State::PENDING_ACCEPTED);
    EXPECT_EQ(t->getStatus(), 3);
    EXPECT_THAT(listener.calls, ElementsAre("onStatusChanged"));
}

// Polling from inside close's status notice throws StateUndefinedException naming close, and the
// transaction still ends CLOSED.
TEST_F(PaymentTransactionTest, ATransitionFromInsideAnotherThrows) {
    auto t = inState(State::PENDING);
    listener.pollOnStatus = true;
    try {
        t->close(1);
        ADD_FAILURE() << "nothing thrown";
    } catch (const statemap::StateUndefinedException& e) {
        EXPECT_STREQ(e.what(), "transition invoked while in transition");
        EXPECT_EQ(e.getTransition(), "close");
    }
    EXPECT_EQ(t->getState()->getId(), State::CLOSED);
}

// Every state set writes one ENTER STATE line, including start() re-entering Purchasing, whose
// table row shows no listener notice.
TEST_F(PaymentTransactionTest, TheDebugTraceNamesEachStateSet) {
    auto t = inState(State::PURCHASING);
    std::ostringstream trace;
    t->setDebugStream(&trace);
    t->setDebugFlag(true);
    t->start();
    t->timeout();
    EXPECT_EQ(trace.str(), "ENTER STATE     : Transaction::Purchasing\nENTER STATE     : Transaction::Pending\n");
}

// Dropping the last pointer before the 6 s timer fires leaves that delivery nothing to notify.
TEST_F(PaymentTransactionTest, ADestroyedTransactionIgnoresItsPendingTimer) {
    auto t = inState(State::PURCHASING);
    t->start();
    t.reset();
    advance(10);
    EXPECT_THAT(listener.calls, IsEmpty());
}

// Both names are stored cut to 100 characters.
TEST_F(PaymentTransactionTest, ExceptionNamesAreCutTo100Characters) {
    const std::string longName(150, 'x');
    statemap::TransitionUndefinedException e(longName, longName);
    EXPECT_EQ(e.getState().size(), 100u);
    EXPECT_EQ(e.getTransition().size(), 100u);
}

} // namespace
} // namespace kcs::payment
