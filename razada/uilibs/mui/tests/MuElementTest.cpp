/*
 * Exercises the element tree on fake peers: event delivery, lookup by path, state, style,
 * geometry, commands and focus. Most tests build a fresh Tree, act on one element and compare a
 * log or a returned value. An event starts with notify on the leaf and climbs through its parents,
 * so observers placed on several levels write to one shared Log, and the order of its entries is
 * what is checked. Children come from muitest::add as raw pointers, while peerOf reaches the fake
 * peer whose fields stand for the control's own state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TestTree.h"

using namespace mui;
using muitest::add;
using muitest::ListContainer;
using muitest::peerOf;

namespace {

using Log = std::vector<std::string>;

// Logs each call as "name:kind" and then runs its action.
class Rec : public MuObserver {
 public:
  // The log is held by reference, so several recorders can share one and it must outlive them all.
  Rec(Log& log, const char* name) : log_(log), name_(name) {}
  void notify(MuElement* source, uint32_t kind) override {
    log_.push_back(name_ + ":" + std::to_string(kind));
    // Runs after the entry is written, so whatever the action triggers is logged behind its cause.
    if (action) action();
  }
  std::function<void()> action;

 private:
  Log& log_;
  std::string name_;
};

// dialog > body (unnamed) > box "A" > leaf "B"
struct Tree {
  // Owns the whole tree. The pointers below are plain views that dangle once their element is
  // removed.
  std::unique_ptr<ListContainer> dialog = std::make_unique<ListContainer>(nullptr, "dlg");
  ListContainer* body = add<ListContainer>(dialog.get(), nullptr);
  ListContainer* a = add<ListContainer>(body, "A");
  MuElement* b = add<MuElement>(a, "B", "label");
  // The dialog is not made by add, so it gets its fake peer here.
  Tree() { dialog->setPeer(std::make_unique<muitest::FakePeer>()); }
};

}  // namespace

TEST(MuElementTest, EventsReachSourceThenEachAncestorEvenWithoutObserversOnTheSource) {
  Tree t;
  Log log;
  Rec onA(log, "A"), onDialog(log, "dlg");
  t.a->setObserver(&onA, true);
  t.dialog->setObserver(&onDialog, true);
  // B has no observer of its own, yet the event still climbs to A, passes the unnamed body and
  // ends at the dialog. The kind is logged as 0.
  t.b->notify(t.b, kEventChanged);
  EXPECT_EQ(log, (Log{"A:0", "dlg:0"}));
}

TEST(MuElementTest, ReentrantDeliveryFollowsTheListChangesOfEachCase) {
  struct Case {
    const char* what;
    // Sets up observers r1, r2 on B and r3 on the dialog; returns the log of one event.
    std::function<void(Tree&, Rec&, Rec&, Rec&, Rec&)> arrange;
    Log expected;
    Log expectedSecond;  // of a second event, when B still lives
  };
  const Case cases[] = {
      {"plain order, an observer added twice is called twice",
       [](Tree& t, Rec& r1, Rec& r2, Rec&, Rec&) {
         // The observer list keeps duplicates and insertion order: r1, r2, r1 gives three calls on
         // B before r3 on the dialog gets its one.
         t.b->setObserver(&r1, true);
         t.b->setObserver(&r2, true);
         t.b->setObserver(&r1, true);
       },
       {"r1:1", "r2:1", "r1:1", "r3:1"},
       {"r1:1", "r2:1", "r1:1", "r3:1"}},
      {"an observer removes a later one",
       [](Tree& t, Rec& r1, Rec& r2, Rec&, Rec&) {
         t.b->setObserver(&r1, true);
         t.b->setObserver(&r2, true);
         // The removal counts at once: r2 is still waiting in the same event and is skipped. In
         // the second event r2 is already gone, and removing it again changes nothing.
         r1.action = [&t, &r2] { t.b->setObserver(&r2, false); };
       },
       {"r1:1", "r3:1"},
       {"r1:1", "r3:1"}},
      {"an observer added during delivery waits for the next event",
       [](Tree& t, Rec& r1, Rec&, Rec&, Rec& late) {
         t.b->setObserver(&r1, true);
         // The new observer joins B's list during the first event but is not called in it. The
         // second event reaches it after r1 and before the dialog's r3.
         r1.action = [&t, &r1, &late] {
           t.b->setObserver(&late, true);
           r1.action = nullptr;
         };
       },
       {"r1:1", "r3:1"},
       {"r1:1", "late:1", "r3:1"}},
      {"an observer destroys the source",
       [](Tree& t, Rec& r1, Rec& r2, Rec&, Rec&) {
         t.b->setObserver(&r1, true);
         t.b->setObserver(&r2, true);
         // Once B is gone, delivery stops altogether: neither r2 on B nor r3 on the surviving
         // dialog is called. The pointer is cleared so that the loop below sends no second event.
         r1.action = [&t] {
           t.a->removeElement(t.b);
           t.b = nullptr;
         };
       },
       {"r1:1"},
       {}},
      {"an observer destroys an ancestor of the source",
       [](Tree& t, Rec& r1, Rec& r2, Rec&, Rec&) {
         t.b->setObserver(&r1, true);
         t.b->setObserver(&r2, true);
         // Removing A destroys B along with it, so this ends like the case above, although the
         // element removed is only an ancestor of the source.
         r1.action = [&t] {
           t.body->removeElement(t.a);
           t.b = nullptr;
         };
       },
       {"r1:1"},
       {}},
      {"a nested event from an observer is delivered whole before the rest",
       [](Tree& t, Rec& r1, Rec& r2, Rec&, Rec&) {
         t.b->setObserver(&r1, true);
         t.b->setObserver(&r2, true);
         r1.action = [&t, &r1] {
           r1.action = nullptr;
           // Runs inside r1's call for kind 1. The nested kind 0 passes r1, r2 and r3 up to the
           // dialog before the outer event goes on with r2:1 and r3:1.
           t.b->notify(t.b, kEventChanged);
         };
       },
       {"r1:1", "r1:0", "r2:0", "r3:0", "r2:1", "r3:1"},
       {"r1:1", "r2:1", "r3:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    Log log;
    Rec r1(log, "r1"), r2(log, "r2"), r3(log, "r3"), late(log, "late");
    // Added before the observers on B, yet logged after them, because the level in the tree
    // decides before the time of adding.
    t.dialog->setObserver(&r3, true);
    c.arrange(t, r1, r2, r3, late);
    t.b->notify(t.b, kEventActivated);
    EXPECT_EQ(log, c.expected);
    // Leaves only the second event's entries for the comparison with expectedSecond.
    log.clear();
    if (t.b) {
      t.b->notify(t.b, kEventActivated);
      EXPECT_EQ(log, c.expectedSecond);
    }
  }
}

TEST(MuElementTest, DefaultDispatchCallsTheHandlerOfTheKindWithTheDialog) {
  // Overrides the single handlers and leaves notify alone, so the base class's dispatch by kind is
  // what runs.
  struct Obs : MuObserver {
    Log log;
    void onChange(MuElement* s) override { log.push_back(std::string("change ") + s->name()); }
    void onActivate(MuElement* s) override { log.push_back(std::string("activate ") + s->name()); }
    void onDialogClosed(MuElement* d) override {
      log.push_back(std::string("closed ") + d->name());
    }
    void onDialogLaidOut(MuElement* d) override { log.push_back(std::string("laid ") + d->name()); }
  } obs;
  Tree t;
  t.a->setObserver(&obs, true);
  // The observer sits on A and the events start at B. The change and activate handlers receive B,
  // the other two receive the dialog, and the remaining kinds add nothing to the log.
  for (uint32_t kind = 0; kind < 9; ++kind) t.b->notify(t.b, kind);
  EXPECT_EQ(obs.log, (Log{"change B", "activate B", "closed dlg", "laid dlg"}));
}

TEST(MuElementTest, ScopedObserverEndsWithItsScope) {
  Tree t;
  Log log;
  Rec r(log, "r");
  {
    // Registers r on B until the inner block ends, so of the two events only the first is logged.
    ScopedObserver s(t.b, &r);
    t.b->notify(t.b, kEventChanged);
  }
  t.b->notify(t.b, kEventChanged);
  EXPECT_EQ(log, (Log{"r:0"}));
}

TEST(MuElementTest, PathsSkipUnnamedElementsAndTheDialog) {
  Tree t;
  auto* unnamedInDialog = add<MuElement>(t.body, nullptr, nullptr);
  auto* inner = add<ListContainer>(t.a, nullptr);  // unnamed layout inside A
  auto* e = add<MuElement>(inner, "E", nullptr);
  // A name may itself contain a dot. This child competes with the path that leads through A to B.
  auto* dotted = add<MuElement>(t.body, "A.B", nullptr);
  EXPECT_STREQ(t.dialog->path().c_str(), "");
  EXPECT_STREQ(unnamedInDialog->path().c_str(), "");
  EXPECT_STREQ(t.a->path().c_str(), "A");
  EXPECT_STREQ(t.b->path().c_str(), "A.B");
  EXPECT_STREQ(e->path().c_str(), "A.E");
  // An unnamed element reports the path of its nearest named ancestor, so a path need not be
  // unique: looking up "A" below gives A itself, not this layout.
  EXPECT_STREQ(inner->path().c_str(), "A");

  EXPECT_EQ(t.dialog->findElement(nullptr), t.dialog.get());
  EXPECT_EQ(t.dialog->findElement("A"), t.a);
  EXPECT_EQ(t.dialog->findElement("A.B"), t.b);  // never the child named "A.B"
  EXPECT_EQ(t.dialog->findElement("A.E"), e);
  // Names are compared with case.
  EXPECT_EQ(t.dialog->findElement("a.b"), nullptr);
  EXPECT_EQ(t.dialog->findElement("A.B.C"), nullptr);
  // Only unnamed levels may be left out of a path. B sits under the named A, so "B" alone does not
  // find it.
  EXPECT_EQ(t.dialog->findElement("B"), nullptr);
  EXPECT_EQ(t.dialog->findElement(""), nullptr);
  (void)dotted;
}

TEST(MuElementTest, DescribeStatesFlagsGeometryAndTheEscapedLabel) {
  Tree t;
  // The label holds a line feed, a carriage return and a backslash. Each must come out escaped,
  // since the description uses one line per property.
  auto* e = add<MuElement>(t.a, "E", "two\nlines\r\\end");
  e->setPosition({3, -4});
  e->setSize({50, 20});
  EXPECT_STREQ(e->describe().c_str(),
               "shown 1\nenabled 1\nlocked 0\npos 3,-4\nsize 50,20\nlabel two\\nlines\\r\\\\end\n");
  // Only A's peer is hidden, yet E is described as not shown as well.
  peerOf(t.a)->shown = false;
  e->setLocked(true);
  e->setEnabled(true);
  EXPECT_FALSE(peerOf(e)->enabled);  // locked keeps the control disabled
  EXPECT_STREQ(t.a->describe().c_str(), "shown 0\nenabled 1\nlocked 0\npos 0,0\nsize 0,0\n");
  // The enabled line gives the element's own flag, which is still 1 here although the lock keeps
  // the peer disabled.
  EXPECT_STREQ(e->describe().c_str(),
               "shown 0\nenabled 1\nlocked 1\npos 3,-4\nsize 50,20\nlabel two\\nlines\\r\\\\end\n");
  // The disabled flag was never set, so lifting the lock is enough to enable the peer again.
  e->setLocked(false);
  EXPECT_TRUE(peerOf(e)->enabled);
  e->setEnabled(false);
  EXPECT_FALSE(peerOf(e)->enabled);
  EXPECT_EQ(e->flags(), MuElement::kDisabled);
}

TEST(MuElementTest, ContainerIsLockedByAShownLockedChildOnly) {
  Tree t;
  EXPECT_FALSE(t.a->isLocked());
  t.b->setLocked(true);
  EXPECT_TRUE(t.a->isLocked());
  // The lock of a leaf is seen through every container above it, including the unnamed body.
  EXPECT_TRUE(t.dialog->isLocked());
  peerOf(t.b)->shown = false;
  EXPECT_FALSE(t.a->isLocked());
}

TEST(MuElementTest, SingleChildContainerAnswersIndexZeroAndMinusOne) {
  auto box = std::make_unique<ListContainer>(nullptr, "dlg");
  auto* single = add<MuContainerSingle>(box.get(), "S");
  EXPECT_EQ(single->childCount(), 0);
  EXPECT_EQ(single->childAt(0), nullptr);
  auto* first = add<MuElement>(single, "one", nullptr);
  // The first pointer dangles from here on and must not be followed.
  auto* second = add<MuElement>(single, "two", nullptr);  // replaces and destroys the first
  (void)first;
  EXPECT_EQ(single->childCount(), 1);
  EXPECT_EQ(single->childAt(0), second);
  // Index -1 answers the only child, while 1 is out of range and gives null.
  EXPECT_EQ(single->childAt(-1), second);
  EXPECT_EQ(single->childAt(1), nullptr);
  EXPECT_EQ(box->findElement("S.two"), second);
  single->removeElement(second);
  EXPECT_EQ(single->childCount(), 0);
}

TEST(MuElementTest, StyleComesFromTheNearestRecordAndIsNeverMerged) {
  Tree t;
  plat::Markup::Style big(0, 200, 700);
  t.dialog->setStyle(big);
  // Neither B, A nor the body has a record of its own, so the lookup climbs to the dialog.
  EXPECT_EQ(t.b->style().size, 200);
  // Gives B a record of its own that starts from the defaults. Size becomes 120 and weight 400,
  // not the dialog's 200 and 700, while A still inherits from the dialog.
  t.b->setTextColour("red");
  EXPECT_EQ(t.b->style().size, 120);
  EXPECT_EQ(t.b->style().weight, 400);
  EXPECT_STREQ(t.b->style().colour.get(), "red");
  EXPECT_EQ(t.a->style().weight, 700);
  t.b->setTextColour(nullptr);
  EXPECT_TRUE(t.b->style().colour.isNull());
  int before = peerOf(t.b)->refreshes;
  t.dialog->refresh();  // reaches every child
  EXPECT_EQ(peerOf(t.b)->refreshes, before + 1);
}

TEST(MuElementTest, ScreenPositionAddsEachParentPosition) {
  struct Dialog : ListContainer {
    using ListContainer::ListContainer;
    // Fixes the origin, so the sum is known: 100+10+1 = 111 and 200+20+2 = 222.
    Point screenPosition() override { return {100, 200}; }
  };
  Dialog d(nullptr, "dlg");
  auto* a = add<ListContainer>(&d, "A");
  auto* b = add<MuElement>(a, "B", nullptr);
  a->setPosition({10, 20});
  b->setPosition({1, 2});
  EXPECT_EQ(b->screenPosition(), (Point{111, 222}));
}

TEST(MuElementTest, CheckLayoutReportsOverflowOfShownLeaves) {
  struct Collect : LayoutReporter {
    Log got;
    void report(MuElement* e, const char* m) override {
      got.push_back(std::string(e->name()) + " " + m);
    }
  } rep;
  Tree t;
  auto* hidden = add<MuElement>(t.a, "H", nullptr);
  t.b->setSize({40, 10});
  // B prefers 17 but is 10 high, which gives the reported overflow of 7.
  peerOf(t.b)->preferredHeight = 17;
  peerOf(hidden)->preferredHeight = 50;
  // H prefers 50 and would be a candidate too, but a hidden element is left out of the report.
  peerOf(hidden)->shown = false;
  t.dialog->checkLayout(rep);
  EXPECT_EQ(rep.got, (Log{"B Overflowing by 7 units"}));
}

TEST(MuElementTest, MouseEventsGoToTheCallbackAndTestCommandsAreRefusedByTheBase) {
  struct Cb : qvutil::MouseCallback {
    int calls = 0;
    // Counts the call and answers true, which onMouse passes on. Without a callback it answers
    // false.
    bool onMouse(const qvutil::MouseEvent&) override { return ++calls > 0; }
  } cb;
  Tree t;
  qvutil::MouseEvent ev;
  EXPECT_FALSE(t.b->onMouse(ev));
  t.b->mouseCallback = &cb;
  EXPECT_TRUE(t.b->onMouse(ev));
  EXPECT_EQ(cb.calls, 1);
  EXPECT_FALSE(t.b->runTestCommand(MuElement::kCmdClick, nullptr));
  EXPECT_STREQ(t.b->typeName(), "element");
  EXPECT_STREQ(t.a->typeName(), "container");
}

TEST(MuElementTest, CommandsAreRefusedWhileDisabledOrLocked) {
  struct Clickable : MuElement {
    using MuElement::MuElement;
    int clicks = 0;
    bool runTestCommand(const char* command, const char*) override {
      // The count rises only for a click, because the comparison is tested first.
      return std::string(command) == kCmdClick && ++clicks > 0;
    }
  };
  Tree t;
  auto* c = add<Clickable>(t.a, "C", nullptr);
  struct Case {
    bool enabled, locked, ran;
  };
  for (Case k : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false},
                 Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << "enabled " << k.enabled << " locked " << k.locked);
    // Both states are set in each round, so nothing carries over from the round before.
    c->setEnabled(k.enabled);
    c->setLocked(k.locked);
    int before = c->clicks;
    EXPECT_EQ(c->runCommand(MuElement::kCmdClick, nullptr), k.ran);
    EXPECT_EQ(c->clicks - before, k.ran ? 1 : 0);
  }
  c->setEnabled(true);
  c->setLocked(false);
  // The element is enabled and unlocked here, so this refusal comes from the override, which
  // accepts only clicks.
  EXPECT_FALSE(c->runCommand(MuElement::kCmdSelect, "1"));
}

TEST(MuElementTest, SetFocusTellsTheDialogWhichElementTookIt) {
  struct Dialog : ListContainer {
    using ListContainer::ListContainer;
    std::vector<MuElement*> got;
    void focusChanged(MuElement* e) override { got.push_back(e); }
  };
  Dialog dlg(nullptr, "dlg");
  auto* box = add<ListContainer>(&dlg, "box");
  MuElement* leaf = add<MuElement>(box, "leaf", nullptr);
  leaf->setFocus();
  box->setFocus();
  // Focus on the dialog itself is not reported, so the list ends with two entries.
  dlg.setFocus();
  EXPECT_EQ(dlg.got, (std::vector<MuElement*>{leaf, box}));
}

TEST(MuElementTest, InternalFaultsFailTheirNamedAssertions) {
  MuElement orphan(nullptr, "x", nullptr);
  // Each statement runs in a child process that must die with a matching message, so the objects
  // here stay usable for the next check.
  EXPECT_DEATH(orphan.style(), "parent");
  EXPECT_DEATH(orphan.screenPosition(), "parent");
  ListContainer c(nullptr, "c");
  EXPECT_DEATH(c.removeElement(nullptr), "element");
  MuContainerSingle s(nullptr, "s");
  // The container is empty, so the orphan is not its child. The pattern is a regular expression,
  // hence the escaped parentheses.
  EXPECT_DEATH(s.removeChild(&orphan), "element == child.get\\(\\)");
}
