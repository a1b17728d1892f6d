#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UiTestFixture.h"
#include "host/ui/View.h"

namespace host::ui {
namespace {

using Journal = std::vector<std::string>;

// Writes its name into the journal at each layout, then runs `onLayout` once.
class NamedView : public View {
public:
    NamedView(std::string name, std::shared_ptr<Journal> journal)
        : View(Rect(0, 0, 10, 10)), m_name(std::move(name)), m_journal(std::move(journal)) {}
    ~NamedView() override { m_journal->push_back("~" + m_name); }
    void layoutSubviews() override {
        m_journal->push_back(m_name);
        if (auto action = std::exchange(onLayout, nullptr)) action();
    }
    std::function<void()> onLayout;

private:
    std::string m_name;
    std::shared_ptr<Journal> m_journal;
};

class NamedController : public ViewController {
public:
    explicit NamedController(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}
    void loadView() override { setView(std::make_shared<NamedView>("root", m_journal)); }
    void viewWillLayoutSubviews() override { m_journal->push_back("will"); }
    void viewDidLayoutSubviews() override { m_journal->push_back("did"); }

private:
    std::shared_ptr<Journal> m_journal;
};

// A laid-out window whose root controller's view holds a, b and c; a holds a1, which holds a11.
// The views belong to the tree only: one taken out of it is destroyed.
class LayoutPassTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        showWindow(std::make_shared<NamedController>(journal));
        root = window->rootViewController()->view();
        for (const char* name : {"a", "b", "c"}) root->addSubview(make(name));
        view("a")->addSubview(make("a1"));
        view("a1")->addSubview(make("a11"));
        run();
        EXPECT_EQ(*journal, (Journal{"will", "root", "did", "a", "a1", "a11", "b", "c"}));
        journal->clear();
    }
    void TearDown() override {
        root.reset();
        UiTest::TearDown();
    }
    std::shared_ptr<NamedView> make(const std::string& name) {
        auto v = std::make_shared<NamedView>(name, journal);
        m_views[name] = v;
        return v;
    }
    std::shared_ptr<NamedView> view(const std::string& name) { return m_views.at(name).lock(); }

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<View> root;

private:
    std::map<std::string, std::weak_ptr<NamedView>> m_views;
};

TEST_F(LayoutPassTest, ADeepViewMarkedUnderLaidOutAncestorsIsLaidOutAloneInTreeOrder) {
    view("c")->setNeedsLayout();
    view("a11")->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(*journal, (Journal{"a11", "c"}));

    // A pass started lower down leaves the marks above it harmless.
    journal->clear();
    view("a11")->setNeedsLayout();
    view("a1")->layoutIfNeeded();
    view("a11")->setNeedsLayout();
    run();
    EXPECT_EQ(*journal, (Journal{"a11", "a11"}));

    // So does a size change that marks a view and its resized subviews.
    journal->clear();
    view("a1")->setAutoresizingMask(FLEXIBLE_WIDTH);
    view("a11")->setAutoresizingMask(FLEXIBLE_WIDTH);
    view("a")->setFrame(Rect(0, 0, 30, 10));
    run();
    EXPECT_EQ(*journal, (Journal{"a", "a1", "a11"}));
}

TEST_F(LayoutPassTest, AViewMarkedDuringThePassIsLaidOutThenIfStillAheadElseOnTheNextTurn) {
    view("b")->setNeedsLayout();
    view("b")->onLayout = [this] {
        view("b")->setNeedsLayout();
        view("a1")->setNeedsLayout();
        view("c")->setNeedsLayout();
    };
    window->layoutIfNeeded();
    EXPECT_EQ(*journal, (Journal{"b", "c"}));
    journal->clear();
    run();
    EXPECT_EQ(*journal, (Journal{"a1", "b"}));
}

TEST_F(LayoutPassTest, ASubviewRemovedDuringThePassIsNotVisitedAndOneAddedIsLaidOut) {
    // a's layout drops b (its last owner is the tree) and a11, and adds d before c.
    view("a")->setNeedsLayout();
    view("b")->setNeedsLayout();
    view("a11")->setNeedsLayout();
    view("c")->setNeedsLayout();
    view("a")->onLayout = [this] {
        view("b")->removeFromSuperview();
        view("a11")->removeFromSuperview();
        root->insertSubviewBelow(make("d"), view("c").get());
    };
    window->layoutIfNeeded();
    run();
    EXPECT_EQ(*journal, (Journal{"a", "~b", "~a11", "d", "c"}));
    EXPECT_EQ(root->subviews().size(), 3u);
}

TEST_F(LayoutPassTest, ASubviewThatReordersOrRemovesItselfDuringThePassSkipsNoSibling) {
    view("a")->setNeedsLayout();
    view("b")->setNeedsLayout();
    view("c")->setNeedsLayout();
    view("a")->onLayout = [this] { root->bringSubviewToFront(view("a").get()); };
    view("b")->onLayout = [this] {
        view("c")->setNeedsLayout();
        view("b")->removeFromSuperview();
    };
    window->layoutIfNeeded();
    // c comes after b's layout, which marked it again: one layout for both marks.
    EXPECT_EQ(*journal, (Journal{"a", "b", "~b", "c"}));
    journal->clear();
    run();
    EXPECT_TRUE(journal->empty());
}

TEST_F(LayoutPassTest, ASubtreeMovedDuringThePassKeepsItsMarks) {
    // c's layout takes a1 (a11 marked) from a, which the pass has gone by, into c.
    view("a11")->setNeedsLayout();
    view("b")->setNeedsLayout();
    view("b")->onLayout = [this] {
        view("a11")->setNeedsLayout();
        view("c")->addSubview(view("a1"));
    };
    window->layoutIfNeeded();
    EXPECT_EQ(*journal, (Journal{"a11", "b", "a1", "a11"}));
    journal->clear();
    run();
    EXPECT_TRUE(journal->empty());
    ASSERT_EQ(view("c")->subviews().size(), 1u);
}

} // namespace
} // namespace host::ui
