// Dialogs, frames, buttons and the button bar without a display.
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestTree.h"
#include "io/IoRunLoopManager.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCommonHeadless.h"
#include "mui/MuDialog.h"
#include "mui/MuFrame.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "plat/DeferredDeleter.h"
#include "plat/Exception.h"

using namespace mui;

namespace {

using muitest::Pref;

Pref* pref(MuContainer* parent, const char* name, int32_t w, std::function<int32_t(int32_t)> h) {
  auto e = std::make_unique<Pref>(
      parent, name, [w](int32_t) { return w; }, std::move(h));
  Pref* raw = e.get();
  parent->addChild(std::move(e));
  return raw;
}

// Records every event that reaches it as "source:kind".
class Recorder : public MuObserver {
 public:
  void notify(MuElement* source, uint32_t kind) override {
    events.push_back(std::string(source->name() ? source->name() : "?") + ":" +
                     std::to_string(kind));
  }
  std::vector<std::string> events;
};

using muitest::Placed;
using muitest::placed;

class MuDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessFactories();
    // The catalogues registered at start-up, in the English of the tests.
    loc::Localize::instance().reload();
  }

  std::unique_ptr<MuDialog> dialog(uint32_t flags = 0, Size size = {400, 300},
                                   MuDialog* parent = nullptr) {
    auto d = MuDialog::create("dlg", "Title", size, flags, parent, nullptr);
    d->setObserver(&recorder, true);
    return d;
  }

  Recorder recorder;
};

TEST_F(MuDialogTest, BandsBodyAndFitAfterLayout) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool topShown;
    Placed body;
    int32_t height;
  };
  // The body prefers a quarter of its width in height: 92 at 368.
  const Case cases[] = {
      {"free size", 0, true, {16, 56, 368, 198}, 300},
      {"fit height", 0x41, true, {16, 56, 368, 92}, 40 + 30 + 92 + 32},
      {"fixed size keeps the body height given", 0x1, true, {16, 56, 368, 268}, 40 + 30 + 300},
      {"never refitted", 0x1041, true, {16, 56, 368, 198}, 300},
      {"hidden top band", 0, false, {16, 16, 368, 238}, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = dialog(c.flags);
    d->setMargin(16);
    Pref* top = pref(d.get(), "top", 10, [](int32_t) { return 40; });
    Pref* body = pref(d.get(), "body", 10, [](int32_t w) { return w / 4; });
    Pref* bottom = pref(d.get(), "bottom", 10, [](int32_t) { return 30; });
    d->setDock(top, MuDialog::kTop);
    d->setDock(bottom, MuDialog::kBottom);
    top->setShown(c.topShown);
    recorder.events.clear();
    d->layout();
    EXPECT_EQ(d->size().height, c.height);
    EXPECT_EQ(placed(body), c.body);
    EXPECT_EQ(placed(bottom), (Placed{0, c.height - 30, 400, 30}));
    if (c.topShown) EXPECT_EQ(placed(top), (Placed{0, 0, 400, 40}));
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_EQ(recorder.events.back(), "dlg:6");
  }
}

TEST_F(MuDialogTest, PanelsInOrderAndDescription) {
  auto d = dialog(0x1 | 0x4 | 0x10);
  Pref* a = pref(d.get(), "a", 1, [](int32_t) { return 1; });
  Pref* b = pref(d.get(), "b", 1, [](int32_t) { return 1; });
  EXPECT_EQ(d->childCount(), 2);
  EXPECT_EQ(d->childAt(0), a);
  EXPECT_EQ(d->childAt(-1), b);
  EXPECT_EQ(d->childAt(-2), a);
  EXPECT_EQ(d->childAt(2), nullptr);
  EXPECT_EQ(d->childAt(-3), nullptr);
  EXPECT_EQ(d->findElement("b"), b);
  d->removeChild(a);
  EXPECT_EQ(d->childAt(0), b);
  std::string text = d->describe().c_str();
  EXPECT_NE(text.find("shown 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("element Dialog\nfixedsize 1\ndisableclose 1\nnohide 0\nmodal 1\n"
                      "absfixedsize 0\n"),
            std::string::npos)
      << text;
  EXPECT_STREQ(d->typeName(), "dialog");
  Pref stranger(
      nullptr, "x", [](int32_t) { return 0; }, [](int32_t) { return 0; });
  EXPECT_DEATH(d->setDock(&stranger, MuDialog::kTop), "i != panels.end\\(\\)");
}

TEST_F(MuDialogTest, ReturnAndEscapeGoToTheirButtons) {
  struct Case {
    const char* what;
    uint32_t keysym;
    uint32_t cancelFlags;  // 0, disabled (1) or locked (2)
    bool withDefault;
    bool consumed;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"Return activates the default button", 0xFF0D, 0, true, true, {"ok:1"}},
      {"keypad Enter is Return", 0xFF8D, 0, true, true, {"ok:1"}},
      {"Return without a default button passes", 0xFF0D, 0, false, false, {}},
      {"Escape activates the cancel button", 0xFF1B, 0, true, true, {"cancel:1"}},
      {"Escape with a disabled cancel button passes", 0xFF1B, 1, true, false, {}},
      {"Escape with a locked cancel button passes", 0xFF1B, 2, true, false, {}},
      {"other keys pass", 0xFF09, 0, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = dialog();
    MuButton* ok = MuButton::create(d.get(), "ok", "OK", MuButton::kNormal, 0, 1);
    MuButton* cancel = MuButton::create(d.get(), "cancel", "Cancel", MuButton::kNormal, 0, 1);
    if (c.withDefault) d->setSpecial(MuDialog::kDefaultButton, ok);
    d->setSpecial(MuDialog::kCancelButton, cancel);
    if (c.cancelFlags == 1) cancel->setEnabled(false);
    if (c.cancelFlags == 2) cancel->setLocked(true);
    recorder.events.clear();
    EXPECT_EQ(d->keyDown(c.keysym, 0), c.consumed);
    EXPECT_EQ(recorder.events, c.events);
  }
}

TEST_F(MuDialogTest, KeysReachTheHookTheFocusedElementAndTheCallbackFirst) {
  struct Hook : MuDialog::KeyHook {
    void onKey(uint32_t k) override {
      keys.push_back(k);
      if ((k & 0xFFFF) == 0x61) throw plat::Exception("hook broke");
    }
    std::vector<uint32_t> keys;
  } hook;
  struct Actions : ActionKeyCallback {
    bool onActionKey(int32_t action, MuDialog*) override {
      seen.push_back(action);
      return action == 1;
    }
    std::vector<int32_t> seen;
  } actions;
  plat::test::LogCapture log("MuDialog");
  auto d = dialog();
  MuButton* ok = MuButton::create(d.get(), "ok", "OK", MuButton::kNormal, 0, 1);
  MuButton* cancel = MuButton::create(d.get(), "cancel", "Cancel", MuButton::kNormal, 0, 1);
  d->setSpecial(MuDialog::kDefaultButton, ok);
  d->setSpecial(MuDialog::kCancelButton, cancel);
  d->setSpecial(MuDialog::kActionKey, &actions);
  d->keyHook = &hook;
  Pref* field = pref(d.get(), "field", 1, [](int32_t) { return 1; });
  field->setFocus();

  EXPECT_FALSE(d->keyDown(0x61, MuDialog::kKeyCommand));
  EXPECT_EQ(log.textsFrom("MuDialog"),
            std::vector<std::string>{"Unhandled exception: Key hook: hook broke"});
  // The callback takes Escape; Return goes on to the default button.
  EXPECT_TRUE(d->keyDown(0xFF1B, 0));
  EXPECT_TRUE(d->keyDown(0xFF0D, MuDialog::kKeyShift));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"ok:1"});
  EXPECT_EQ(actions.seen, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(hook.keys, (std::vector<uint32_t>{0x61 | MuDialog::kKeyCommand, 0xFF1B,
                                              0xFF0D | MuDialog::kKeyShift}));
  // A focused element that takes the key keeps it from the buttons.
  field->takesActions = true;
  recorder.events.clear();
  EXPECT_TRUE(d->keyDown(0xFF0D, MuDialog::kKeyShift));
  EXPECT_EQ(field->lastAction, 10);
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(MuDialogTest, CloseAsksTheCallbackAndCatchesWhatItThrows) {
  struct Veto : MuDialog::CloseCallback {
    bool onClose(MuDialog*) override {
      ++asked;
      if (throws) throw plat::Exception("veto broke");
      return answer;
    }
    bool answer = false;
    bool throws = false;
    int asked = 0;
  } veto;
  plat::test::LogCapture log("MuDialog");
  auto d = dialog();
  d->setSpecial(MuDialog::kClose, &veto);
  d->setShown(true);
  recorder.events.clear();
  EXPECT_FALSE(d->close());
  EXPECT_TRUE(d->isShown());
  EXPECT_TRUE(recorder.events.empty());
  veto.answer = true;
  EXPECT_TRUE(d->close());
  EXPECT_FALSE(d->isShown());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"dlg:3"});
  // A callback that throws is logged; the close goes ahead as without one.
  d->setShown(true);
  veto.throws = true;
  EXPECT_TRUE(d->close());
  EXPECT_FALSE(d->isShown());
  EXPECT_EQ(log.textsFrom("MuDialog"),
            std::vector<std::string>{"Unhandled exception: Close callback: veto broke"});
  EXPECT_EQ(veto.asked, 3);
}

TEST_F(MuDialogTest, ShowingAShownDialogAgain) {
  auto parent = dialog();
  auto child =
      MuDialog::create("child", nullptr, {100, 50}, MuDialog::kChildWindow, parent.get(), nullptr);
  auto free = dialog();
  child->setShown(true);
  child->setShown(true);
  free->setShown(true);
  free->setShown(true);
  EXPECT_EQ(static_cast<MuDialogHeadless*>(child.get())->raises(), 0);
  EXPECT_EQ(static_cast<MuDialogHeadless*>(free.get())->raises(), 1);
  EXPECT_EQ(child->parentWindow(), parent->nativeWindow());
}

// The application-modal show runs the loop in which timers and scripted
// commands keep working, and returns once the dialog is hidden.
class ModalTest : public MuDialogTest {
 protected:
  io::IoRunLoopManager loop_;
};

using muitest::soon;

TEST_F(ModalTest, AModalRunEndsWhenAScriptedCommandHidesTheDialog) {
  auto d = dialog(MuDialog::kAppModal);
  MuButtonBar bar(d.get(), MuButtonBar::kOk | MuButtonBar::kCancel, true);
  struct Closer : MuObserver {
    MuDialog* dialog;
    void onActivate(MuElement*) override { dialog->setShown(false); }
  } closer;
  closer.dialog = d.get();
  bar.button(MuButtonBar::kOk, nullptr)->setObserver(&closer, true);
  std::vector<std::string> order;
  soon([&] {
    order.push_back(d->runningModal() ? "running" : "not running");
    EXPECT_TRUE(d->findElement("buttons.layout.ok")->runCommand(MuElement::kCmdClick, nullptr));
    order.push_back("clicked");
  });
  d->setShown(true);
  order.push_back("returned");
  EXPECT_EQ(order, (std::vector<std::string>{"running", "clicked", "returned"}));
  EXPECT_FALSE(d->isShown());
  EXPECT_FALSE(d->runningModal());
  EXPECT_EQ(recorder.events.back(), "ok:1");
}

TEST_F(ModalTest, DeferredDeletionInsideTheModalLoopLeavesTheRunningDialogAlone) {
  auto d = dialog(MuDialog::kAppModal);
  // Another dialog, closed by its own handler and handed to the deleter
  // while the modal loop runs.
  auto other = dialog();
  MuButton* done = MuButton::create(other.get(), "done", "Done", MuButton::kNormal, 0, 1);
  struct Handler : MuObserver {
    std::unique_ptr<MuDialog>* owner;
    void onActivate(MuElement* source) override {
      static_cast<MuDialog*>(MuDialog::dialogOf(source))->close();
      plat::DeferredDeleter<MuDialog>::schedule(*owner);
    }
  } handler;
  handler.owner = &other;
  done->setObserver(&handler, true);
  other->setShown(true);
  soon([&] { done->runCommand(MuElement::kCmdClick, nullptr); });
  // The deletion has happened once a later turn of the loop comes.
  soon([&] {
    soon([&] {
      EXPECT_FALSE(other);
      EXPECT_TRUE(d->isShown());
      d->close();
    });
  });
  d->setShown(true);
  EXPECT_FALSE(other);
  EXPECT_FALSE(d->isShown());
}

TEST_F(ModalTest, ADialogDestroyedInItsModalLoopEndsTheLoopFirst) {
  auto d = dialog(MuDialog::kAppModal);
  MuDialog* raw = d.get();
  soon([&] { d.reset(); });
  raw->setShown(true);  // returns without touching the dialog
  EXPECT_FALSE(d);
}

TEST_F(MuDialogTest, FrameMeasuresAndPlacesItsChild) {
  auto d = dialog();
  MuFrame* f = MuFrame::create(d.get(), "f", nullptr, MuFrame::kBordered);
  f->setMargins({12, 12});
  Pref* child = pref(f, "c", 100, [](int32_t) { return 20; });
  EXPECT_EQ(f->textWidth(100), 124);
  EXPECT_EQ(f->textHeight(124), 44);
  f->setSize({124, 44});
  EXPECT_EQ(placed(child), (Placed{12, 12, 100, 20}));
  EXPECT_NE(std::string(f->describe().c_str()).find("element Frame\ntype Bordered\nmargin 12,12\n"),
            std::string::npos);
  f->setMargins({0, 0});
  f->layoutChildren();
  EXPECT_EQ(placed(child), (Placed{0, 0, 124, 44}));
  // A new child replaces (and destroys) the old one.
  Pref* next = pref(f, "n", 5, [](int32_t) { return 5; });
  EXPECT_EQ(f->childCount(), 1);
  EXPECT_EQ(f->childAt(0), next);
  EXPECT_EQ(placed(next), (Placed{0, 0, 124, 44}));
  // The frame margin metric by default.
  MuFrame* plain = MuFrame::create(d.get(), "p", "Group", MuFrame::kTitled);
  EXPECT_EQ(plain->margins(),
            (Point{Mui::metricPixels(kMetricFrameMargin), Mui::metricPixels(kMetricFrameMargin)}));
  EXPECT_STREQ(plain->label(), "Group");
}

std::vector<std::string> row(MuButtonBar& bar) {
  std::vector<std::string> names;
  MuLayout* l = bar.layout();
  for (int32_t i = 0; i < l->childCount(); ++i) {
    MuElement* e = l->childAt(i);
    if (e->name())
      names.push_back(e->name());
    else
      names.push_back(l->childMode(i) == MuLayout::kStretch ? "stretch" : "gap");
  }
  return names;
}

TEST_F(MuDialogTest, ButtonBarRowsAndSpecials) {
  struct Case {
    uint32_t mask;
    std::vector<std::string> row;
    const char* defaultName;
    const char* cancelName;
  };
  const Case cases[] = {
      {3, {"stretch", "gap", "cancel", "ok"}, "ok", "cancel"},
      {24, {"stretch", "no", "yes"}, "yes", "no"},
      {98, {"stretch", "back", "next", "gap", "cancel"}, "next", "cancel"},
      {4 | 256 | 512 | 128, {"stretch", "apply", "save", "open", "continue"}, "continue", nullptr},
      {4, {"stretch", "apply"}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    auto d = dialog();
    MuButtonBar bar(d.get(), c.mask, true);
    EXPECT_EQ(row(bar), c.row);
    if (c.mask == 3) EXPECT_STREQ(bar.button(MuButtonBar::kOk, nullptr)->label(), "OK");
    EXPECT_STREQ(d->defaultButton() ? d->defaultButton()->name() : nullptr, c.defaultName);
    EXPECT_STREQ(d->cancelButton() ? d->cancelButton()->name() : nullptr, c.cancelName);
    // The bar is the dialog's footer band.
    EXPECT_EQ(bar.frame(), d->findElement("buttons"));
    EXPECT_EQ(bar.frame()->frameType(), MuFrame::kFooter);
  }
}

TEST_F(MuDialogTest, CustomButtonsStandAtTheLeftLastAddedFirst) {
  auto d = dialog();
  MuLayout* column = MuLayout::create(d.get(), "col", MuLayout::kVertical);
  MuButtonBar bar(column, MuButtonBar::kOk | MuButtonBar::kCancel, false);
  EXPECT_EQ(d->defaultButton(), nullptr);
  MuButton* a = bar.addButton(MuButtonBar::Custom, "a", "A");
  MuButton* b = bar.addButton(MuButtonBar::Custom, "b", "B");
  EXPECT_EQ(bar.addButton(3, "x", "X"), nullptr);
  EXPECT_EQ(row(bar), (std::vector<std::string>{"b", "a", "stretch", "gap", "cancel", "ok"}));
  EXPECT_EQ(d->findElement("col.buttons.a"), a);
  EXPECT_EQ(bar.buttonId(a), MuButtonBar::Custom);
  EXPECT_EQ(bar.buttonId(bar.button(MuButtonBar::kOk, nullptr)), MuButtonBar::kOk);
  EXPECT_EQ(bar.buttonId(column), 0u);
  EXPECT_EQ(bar.buttonId(nullptr), 0u);
  EXPECT_EQ(bar.button(MuButtonBar::Custom, "b"), b);
  EXPECT_EQ(bar.button(MuButtonBar::Custom, nullptr), nullptr);
  EXPECT_EQ(bar.button(MuButtonBar::kApply, nullptr), nullptr);
  bar.setEnabled(false);
  EXPECT_FALSE(a->isEnabled());
  // A new set replaces every button, custom ones too, and the earlier gap.
  bar.setButtons(MuButtonBar::kYes | MuButtonBar::kNo, true);
  EXPECT_EQ(row(bar), (std::vector<std::string>{"stretch", "no", "yes"}));
  EXPECT_STREQ(d->defaultButton()->name(), "yes");
  EXPECT_DEATH(bar.setButtons(MuButtonBar::Custom, false), "!\\(buttons & Custom\\)");
}

TEST_F(MuDialogTest, DestroyingTheBarClearsTheSpecialsAndItsBand) {
  auto d = dialog();
  {
    MuButtonBar bar(d.get(), 3, true);
    EXPECT_NE(d->defaultButton(), nullptr);
  }
  EXPECT_EQ(d->defaultButton(), nullptr);
  EXPECT_EQ(d->cancelButton(), nullptr);
  EXPECT_EQ(d->childCount(), 0);
}

TEST_F(MuDialogTest, ButtonTitlesMnemonicsAndMinimumMeasures) {
  struct Case {
    const char* label;
    uint32_t style;
    const char* title;
    uint32_t mnemonic;
  };
  const Case cases[] = {
      {"&Save", 0, "Save", 's'}, {"A && B", 0, "A & B", 0},
      {"Sa&ve", 0, "Save", 'v'}, {"More", MuButton::kStyleMenuArrow, "More \u25BE", 0},
      {nullptr, 0, "", 0},
  };
  auto d = dialog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto* b = static_cast<MuButtonHeadless*>(
        MuButton::create(d.get(), "b", c.label, MuButton::kNormal, c.style, 1));
    EXPECT_EQ(b->title(), c.title);
    EXPECT_EQ(b->mnemonic(), c.mnemonic);
    EXPECT_STREQ(b->label(), c.label);
  }
  MuButton* shortOne = MuButton::create(d.get(), "s", "O", MuButton::kNormal, 0, 1);
  EXPECT_EQ(shortOne->textWidth(0), Mui::metricPixels(kMetricButtonWidth));
  EXPECT_EQ(shortOne->textHeight(0), Mui::metricPixels(kMetricButtonHeight));
  MuButton* link = MuButton::create(d.get(), "l", "O", MuButton::kHyperlink, 0, 1);
  EXPECT_LT(link->textWidth(0), Mui::metricPixels(kMetricButtonWidth));
  EXPECT_NE(std::string(link->describe().c_str()).find("element Button\ntype Hyperlink\n"),
            std::string::npos);
}

TEST_F(MuDialogTest, ClickOnADisabledOrLockedButtonSendsNothing) {
  auto d = dialog();
  MuButton* b = MuButton::create(d.get(), "b", "B", MuButton::kNormal, 0, 1);
  struct Case {
    bool enabled, locked, answer;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {true, false, true, {"b:1"}},
      {false, false, false, {}},
      {true, true, false, {}},
  };
  for (const Case& c : cases) {
    b->setEnabled(c.enabled);
    b->setLocked(c.locked);
    recorder.events.clear();
    EXPECT_EQ(b->runCommand(MuElement::kCmdClick, nullptr), c.answer);
    EXPECT_EQ(recorder.events, c.events);
  }
  b->setEnabled(true);
  b->setLocked(false);
  EXPECT_FALSE(b->runCommand(MuElement::kCmdSelect, "x"));
}

}  // namespace
