#include "host/base/BindWeak.h"

#include <gtest/gtest.h>

#include "host/base/Clock.h"
#include "host/base/NotificationCenter.h"
#include "host/base/Observable.h"
#include "host/base/RunLoop.h"
#include "testsupport/HostFixture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host::base {
namespace {

// A base that hands out weak references to itself, as views and controllers do.
class Node : public std::enable_shared_from_this<Node> {
public:
    virtual ~Node() = default;
};

class Listener : public Node {
public:
    explicit Listener(std::vector<std::string>& log) : m_log(log) {}
    void tapped() { m_log.push_back("tapped"); }
    void moved(int x, const std::string& where) { m_log.push_back(where + std::to_string(x)); }
    int counted() { return ++m_count; }
    void changed(const int& oldValue, const int& newValue) {
        m_log.push_back(std::to_string(oldValue) + ">" + std::to_string(newValue));
    }
    void heard(const Notification& notification) { m_log.push_back(notification.name); }
    void fired(Timer&) { m_log.push_back("fired"); }

    std::shared_ptr<Listener>* owner = nullptr;
    void releaseOwnerAndLog() {
        owner->reset(); // the last strong reference outside the call
        m_log.push_back("still alive");
    }

private:
    std::vector<std::string>& m_log;
    int m_count = 0;
};

TEST(BindWeakTest, MemberCallForwardsArgumentsWhileTheObjectLivesAndIsDroppedOnceItIsGone) {
    std::vector<std::string> log;
    auto listener = std::make_shared<Listener>(log);
    std::function<void()> tap = bindWeak(listener, &Listener::tapped);
    std::function<void(int, const std::string&)> move = bindWeak(std::weak_ptr<Listener>(listener), &Listener::moved);
    std::function<void()> count = bindWeak(listener, &Listener::counted); // a result is dropped

    tap();
    move(3, "x=");
    count();
    EXPECT_EQ(log, (std::vector<std::string>{"tapped", "x=3"}));
    EXPECT_EQ(listener->counted(), 2);

    listener.reset();
    tap();
    move(4, "x=");
    count();
    EXPECT_EQ(log.size(), 2u);
}

TEST(BindWeakTest, AWeakReferenceToTheSharedFromThisBaseCallsTheSubclassMethod) {
    std::vector<std::string> log;
    std::shared_ptr<Node> node = std::make_shared<Listener>(log);
    std::weak_ptr<Node> weak = node->weak_from_this();
    auto tap = bindWeak(weak, &Listener::tapped);
    auto body = bindWeak(weak, [](Listener& me, int x) { me.moved(x, "body "); });

    tap();
    body(7);
    node.reset();
    tap();
    body(8);
    EXPECT_EQ(log, (std::vector<std::string>{"tapped", "body 7"}));
}

TEST(BindWeakTest, BodyTakesTheObjectByReferenceOrAsAStrongReference) {
    std::vector<std::string> log;
    auto listener = std::make_shared<Listener>(log);
    std::weak_ptr<Listener> seen;
    auto byReference = bindWeak(listener, [](Listener& me, bool finished) { me.moved(finished, "finished "); });
    auto byShared = bindWeak(listener, [&seen, count = 0](std::shared_ptr<Listener> me) mutable {
        seen = me;
        me->moved(++count, "call ");
    });

    byReference(true);
    byShared();
    byShared();
    EXPECT_EQ(seen.lock(), listener);
    listener.reset();
    byReference(false);
    byShared();
    EXPECT_EQ(log, (std::vector<std::string>{"finished 1", "call 1", "call 2"}));
}

TEST(BindWeakTest, TheObjectLivesUntilTheCallReturnsEvenIfItsOwnerLetsGoDuringIt) {
    std::vector<std::string> log;
    auto listener = std::make_shared<Listener>(log);
    listener->owner = &listener;
    auto call = bindWeak(listener, &Listener::releaseOwnerAndLog);
    call(); // under ASan, a use after free if the call did not hold the object
    EXPECT_EQ(listener, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"still alive"});
}

class BindWeakHostTest : public testsupport::HostTest {
protected:
    ManualClock& clock = env.manualClock(1000);
    std::vector<std::string> log;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>(log);
    std::weak_ptr<Node> weak = listener->weak_from_this();
};

TEST_F(BindWeakHostTest, ObservationCallsTheMethodWithOrWithoutTheValuesUntilTheObjectIsGone) {
    Observable<int> value(1);
    auto withValues = value.observe(weak, &Listener::changed, ObservingOptions::INITIAL);
    auto without = value.observe(weak, &Listener::tapped);
    value.set(2);
    listener.reset();
    value.set(3);
    EXPECT_EQ(log, (std::vector<std::string>{"1>1", "1>2", "tapped"}));
}

TEST_F(BindWeakHostTest, NotificationObserverCallsTheMethodUntilTheObjectIsGone) {
    NotificationCenter center;
    auto withNotification = center.addObserver("ping", nullptr, weak, &Listener::heard);
    auto without = center.addObserver("ping", nullptr, weak, &Listener::tapped);
    center.post("ping");
    listener.reset();
    center.post("ping");
    EXPECT_EQ(log, (std::vector<std::string>{"ping", "tapped"}));
}

TEST_F(BindWeakHostTest, TimerCallsTheMethodUntilTheObjectIsGone) {
    MainRunLoop& loop = MainRunLoop::shared();
    auto withTimer = Timer::scheduledTimer(0.01, true, weak, &Listener::fired);
    auto without = Timer::scheduledTimer(0.01, true, weak, &Listener::tapped);
    loop.runFor(10);
    EXPECT_EQ(log, (std::vector<std::string>{"fired", "tapped"}));
    listener.reset();
    loop.runFor(10);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(withTimer->isValid()); // the timer keeps its schedule; its owner invalidates it
    withTimer->invalidate();
    without->invalidate();
}

} // namespace
} // namespace host::base
