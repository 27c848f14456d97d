// Controls bound to parameters of a real configuration registry, headless:
// what each binding shows, what it writes back and at which priority, and
// when a higher priority locks it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "loc/Localize.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuEdit.h"
#include "mui/MuLayout.h"
#include "mui/MuSlider.h"
#include "mui/Mui.h"
#include "muimisc/Sync.h"
#include "muimisc/SyncMgr.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/ObfPasswd.h"

using namespace muimisc;

namespace {

struct Bench {
  plat::Configuration cfg{"SyncTest"};
  std::unique_ptr<mui::MuLayout> root;
  Bench() {
    mui::installHeadlessFactories();
    cfg.setLogChanges(false);
    root = mui::muLayoutFactory(nullptr, "root", mui::MuLayout::kVertical);
    cfg.newStringParam("A", "first", "0");
    cfg.newStringParam("B", "second", "0");
    cfg.newIntParam("N", "number", 0);
    cfg.newIntParam("M", "other number", 0);
  }
  std::string value(const char* name) { return cfg.get(name)->getValueStr().c_str(); }
  mui::MuCheck* check(const char* name = "check") {
    return mui::MuCheck::create(root.get(), name, "Check", mui::MuCheck::kNormal, nullptr, nullptr);
  }
  static std::string state(mui::MuCheck* c) {
    return c->isIndeterminate() ? "mixed" : c->value() ? "on" : "off";
  }
};

struct Case {
  const char* what;
  std::function<std::string(Bench&)> run;
  const char* expected;
};

}  // namespace

TEST(SyncTest, BindingsLoadStoreAndLockAsTheTableSays) {
  const Case cases[] = {
      {"a check over parameters that differ is mixed; unchecked it writes off to both",
       [](Bench& b) {
         b.cfg.set("A", "1", 10);
         SyncMgr m(&b.cfg, 20);
         mui::MuCheck* c = b.check();
         SyncCheck s(&m, c, "A");
         s.addParam("B");
         m.refresh(nullptr);
         std::string shown = Bench::state(c);
         s.store();
         return shown + " " + b.value("A") + b.value("B") + " at " +
                std::to_string(b.cfg.get("B")->getPriority());
       },
       "mixed 00 at 20"},
      {"a check with \"yes\" against the on text \"1\" is mixed",
       [](Bench& b) {
         b.cfg.set("A", "yes", 10);
         SyncMgr m(&b.cfg, 20);
         mui::MuCheck* c = b.check();
         SyncCheck s(&m, c, "A");
         m.refresh(nullptr);
         return Bench::state(c);
       },
       "mixed"},
      {"a check whose parameters agree on the on text is on; checked it writes on",
       [](Bench& b) {
         b.cfg.set("A", "1", 10);
         b.cfg.set("B", "1", 10);
         SyncMgr m(&b.cfg, 20);
         mui::MuCheck* c = b.check();
         SyncCheck s(&m, c, "A");
         s.addParam("B");
         m.refresh(nullptr);
         std::string shown = Bench::state(c);
         s.setValues("0", "1");  // a checked box turns them off
         m.refresh(nullptr);
         shown += " " + Bench::state(c);
         c->setValue(true);
         s.store();
         return shown + " " + b.value("A") + b.value("B");
       },
       "on off 00"},
      {"a choice over parameters that differ shows none and writes -1",
       [](Bench& b) {
         b.cfg.set("N", "1", 10);
         SyncMgr m(&b.cfg, 20);
         mui::MuChoice* c = mui::MuChoice::create(b.root.get(), "choice", "Choice", 0);
         c->addItem(0, "zero");
         c->addItem(1, "one");
         SyncChoice s(&m, c, "N");
         s.addParam("M");
         m.refresh(nullptr);
         std::string shown = std::to_string(c->value());
         s.store();
         return shown + " " + b.value("N") + " " + b.value("M");
       },
       "-1 -1 -1"},
      {"a choice with items 1 then 0 selects its second item for 0",
       [](Bench& b) {
         SyncMgr m(&b.cfg, 20);
         mui::MuChoice* c = mui::MuChoice::create(b.root.get(), "choice", "Choice", 0);
         c->addItem(1, "True");
         c->addItem(0, "False");
         SyncChoice s(&m, c, "N");
         m.refresh(nullptr);
         return std::to_string(c->value()) + " " + c->text();
       },
       "0 False"},
      {"a slider of scale 1000 shows 2999 as 2, writes 2000, and caps at its maximum",
       [](Bench& b) {
         b.cfg.set("N", "2999", 10);
         SyncMgr m(&b.cfg, 20);
         mui::MuSlider* sl = mui::MuSlider::create(b.root.get(), "slider", 0);
         sl->setRange(0, 10);
         SyncSlider s(&m, sl, "N", 1000);
         m.refresh(nullptr);
         std::string shown = std::to_string(sl->value());
         s.store();
         shown += " " + b.value("N");
         b.cfg.set("N", "99999", 20);
         m.refresh(nullptr);
         return shown + " " + std::to_string(sl->value());
       },
       "2 2000 10"},
      {"a policy value at 30 locks the control of writers at 20 and at 10",
       [](Bench& b) {
         b.cfg.set("A", "x", plat::kPriorityPolicy);
         std::string out;
         for (uint32_t prio : {20u, 10u}) {
           SyncMgr m(&b.cfg, prio);
           mui::MuEdit* e = mui::MuEdit::create(b.root.get(), nullptr, nullptr, 0, 0);
           SyncEdit s(&m, e, "A");
           m.refresh(nullptr);
           out += std::string(e->isLocked() ? "locked" : "free") + (e->isEnabled() ? "+" : "-") +
                  (m.anyLocked() ? "! " : " ");
         }
         return out;
       },
       "locked+! locked+! "},
      {"a value at 20 does not lock a writer at 20",
       [](Bench& b) {
         b.cfg.set("A", "x", 20);
         SyncMgr m(&b.cfg, 20);
         mui::MuEdit* e = mui::MuEdit::create(b.root.get(), nullptr, nullptr, 0, 0);
         SyncEdit s(&m, e, "A");
         m.refresh(nullptr);
         return std::string(e->isLocked() ? "locked " : "free ") + e->text();
       },
       "free x"},
      {"lowerValue is the text below the writer's priority, null with nothing below",
       [](Bench& b) {
         b.cfg.set("A", "mine", 20);
         SyncMgr m20(&b.cfg, 20), m0(&b.cfg, 0);
         plat::String below = m20.lowerValue(b.cfg.get("A"));
         return std::string(below.c_str()) + " " +
                (m0.lowerValue(b.cfg.get("A")).isNull() ? "null" : "set");
       },
       "0 null"},
      {"a refresh that names a control leaves its text while the others reload",
       [](Bench& b) {
         SyncMgr m(&b.cfg, 20);
         mui::MuEdit* typing = mui::MuEdit::create(b.root.get(), "typing", nullptr, 0, 0);
         mui::MuEdit* other = mui::MuEdit::create(b.root.get(), "other", nullptr, 0, 0);
         SyncEdit s1(&m, typing, "A"), s2(&m, other, "B");
         typing->setText("half-typ");
         b.cfg.set("B", "new", 20);
         m.refresh(typing);
         return std::string(typing->text()) + " " + other->text();
       },
       "half-typ new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    EXPECT_EQ(c.run(b), c.expected);
  }
}

TEST(SyncTest, ChangesStoreOnlyTheBoundControlAndBindingsOutliveTheirManager) {
  Bench b;
  mui::MuEdit* e = mui::MuEdit::create(b.root.get(), "e", nullptr, 0, 0);
  mui::MuEdit* loose = mui::MuEdit::create(b.root.get(), "loose", nullptr, 0, 0);
  auto s = std::make_unique<SyncEdit>(nullptr, e, "A");
  {
    SyncMgr m(&b.cfg, 20);
    auto bound = std::make_unique<SyncEdit>(&m, e, "A");
    e->setText("typed");
    m.onChanged(loose);
    EXPECT_EQ(b.value("A"), "0");
    m.onChanged(e);
    EXPECT_EQ(b.value("A"), "typed");
    EXPECT_TRUE(b.cfg.get("A")->hasValueAt(20));
    s.reset(bound.release());  // outlives the manager
  }
  EXPECT_EQ(s->manager(), nullptr);
  s.reset();  // touches no manager
  {
    // A second binding of the same control replaces the first in the map;
    // the first then leaves the manager alone, whichever goes first.
    SyncMgr m(&b.cfg, 20);
    auto first = std::make_unique<SyncEdit>(&m, e, "A");
    SyncEdit second(&m, e, "B");
    EXPECT_EQ(m.bindings().at(e), &second);
    first.reset();
    EXPECT_EQ(m.bindings().at(e), &second);
    first = std::make_unique<SyncEdit>(&m, e, "A");
    auto third = std::make_unique<SyncEdit>(&m, e, "B");
    EXPECT_EQ(first->manager(), nullptr);
    third.reset();
    EXPECT_TRUE(m.bindings().empty());
  }
  // A bound parameter that does not exist is the caller's error.
  SyncMgr m(&b.cfg, 20);
  SyncEdit gone(&m, e, "NoSuchParameter");
  EXPECT_THROW(m.refresh(nullptr), plat::Exception);
}

TEST(SyncTest, APasswordEditKeepsOnlyTheStoredFormInTheConfiguration) {
  Bench b;
  b.cfg.newBinaryParam("Password", "a password", 0, nullptr);
  auto* param = b.cfg.getBinaryParam("Password");
  SyncMgr m(&b.cfg, 20);
  mui::MuEdit* e = mui::MuEdit::create(b.root.get(), "pw", nullptr, mui::MuEdit::kPassword, 0);
  SyncEditPasswd s(&m, e, "Password");
  m.refresh(nullptr);
  EXPECT_STREQ(e->text(), "");

  e->setText("s3cret-pässword");
  m.onChanged(e);
  EXPECT_TRUE(param->hasValueAt(20));
  const plat::MBuf& held = param->value();
  EXPECT_EQ(held.size() % 8, 4) << "DES blocks plus the UTF-8 mark";
  std::string bytes(reinterpret_cast<const char*>(held.data()), held.size());
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
  EXPECT_STREQ(plat::ObfPasswd::unobfuscate(held).get(), "s3cret-pässword");

  e->setText("");
  m.refresh(nullptr);
  EXPECT_STREQ(e->text(), "s3cret-pässword");

  // A stored value of bad length shows an empty edit.
  const uint8_t bad[5] = {1, 2, 3, 4, 5};
  param->setData(5, bad, 20);
  m.refresh(nullptr);
  EXPECT_STREQ(e->text(), "");
}
