// The search field with its suggestion pop-up, on the headless peers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuSuperbox.h"
#include "mui/Mui.h"

using namespace mui;

namespace {

// Drives a search field and its suggestion pop-up with typed text, key symbols, outside events and
// test commands. A key goes to the owner's callback first; if that declines it, the field decides
// whether to hide the pop-up and whether to consume the key. The callback here records each key
// and takes the one stored in it, which a test changes to switch between the two paths. The
// fixture builds dialog, page and field in that order, since each is created inside the one
// before.
struct Keys : MuSuperbox::Callback {
  std::vector<uint32_t> seen;
  uint32_t take = 0;
  bool onKey(MuSuperbox*, uint32_t keysym) override {
    seen.push_back(keysym);
    return keysym == take;
  }
};

struct Events : MuObserver {
  std::vector<uint32_t> kinds;
  void notify(MuElement*, uint32_t kind) override { kinds.push_back(kind); }
};

class MuSuperboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessFactories();
    dialog = MuDialog::create("opts", "Options", {400, 300}, 0, nullptr, nullptr);
    // The dot in this name is deliberate: the pop-up's name is built from the path and must have
    // it replaced.
    page = MuLayout::create(dialog.get(), "page.labels", MuLayout::kVertical);
    // The last argument is the pop-up's height in layout units, not pixels.
    box = static_cast<MuSuperboxHeadless*>(MuSuperbox::create(page, "sbox", "Labels", &keys, 400));
    box->setPosition({30, 40});
    box->setSize({200, 24});
    box->setObserver(&events, true);
  }
  std::unique_ptr<MuDialog> dialog;
  MuLayout* page = nullptr;
  MuSuperboxHeadless* box = nullptr;
  Keys keys;
  Events events;
};

}  // namespace

TEST_F(MuSuperboxTest, ThePopupIsAHiddenChildDialogNamedWithoutDots) {
  MuDialog* popup = box->popup();
  EXPECT_STREQ(box->typeName(), "superbox");
  // Dialog, page and field names are joined with underscores, and the page's own dot becomes one
  // too. In command paths a dot separates elements, so a dot within a dialog's name would be
  // ambiguous.
  EXPECT_STREQ(popup->name(), "opts_page_labels_sbox_popup");
  EXPECT_EQ(popup->dialogFlags(), 0x20u);
  EXPECT_EQ(popup->margin(), 0);
  EXPECT_EQ(popup->size().height, 200);  // 400 units at "ppmm" 4
  EXPECT_FALSE(box->popupShown());
  // The field's description names the pop-up, so a reader of it can find the separate dialog.
  EXPECT_NE(std::string(box->describe().get()).find("popup-dialogid opts_page_labels_sbox_popup"),
            std::string::npos);
}

TEST_F(MuSuperboxTest, TypingShowsThePopupBelowTheFieldAsWideAsIt) {
  box->userTyped("Off");
  ASSERT_TRUE(box->popupShown());
  EXPECT_EQ(box->popup()->size().width, 200);
  Point field = box->screenPosition();
  // Left edges match, and the pop-up's top lies at the field's height of 24 below the field's top,
  // both in screen coordinates.
  EXPECT_EQ(box->popup()->position().x, field.x);
  EXPECT_EQ(box->popup()->position().y, field.y + 24);
  // One change of the text gives one event, even though it brings three characters.
  EXPECT_EQ(events.kinds, std::vector<uint32_t>{0});
  EXPECT_EQ(box->text(), "Off");
}

TEST_F(MuSuperboxTest, KeysHideThePopupAndOnlyAShownPopupConsumesEscape) {
  struct Case {
    uint32_t keysym;
    bool shown;
    bool consumed;
    // Each row sets the pop-up's state, sends one key and checks both results. Escape is consumed
    // only when it had a pop-up to hide; 0xff09 and both Enter keys hide it but pass on, so the
    // dialog can still act on them. A letter leaves it open.
    bool shownAfter;
  } cases[] = {
      {0xff1b, true, true, false},  {0xff1b, false, false, false}, {0xff09, true, false, false},
      {0xff0d, true, false, false}, {'a', true, false, true},      {0xff8d, true, false, false},
  };
  for (const Case& c : cases) {
    box->showPopup(c.shown);
    EXPECT_EQ(box->handleKey(c.keysym), c.consumed) << std::hex << c.keysym;
    EXPECT_EQ(box->popupShown(), c.shownAfter) << std::hex << c.keysym;
  }
  // The owner's callback sees the key first, made canonical (keypad Enter
  // is Return), and a key it takes goes no further.
  EXPECT_EQ(keys.seen.back(), 0xff0du);
  // The dialog hands Escape to the focused field first.
  box->showPopup(true);
  EXPECT_TRUE(box->handleActionKey(1, false));
  EXPECT_FALSE(box->popupShown());
  // With the pop-up already hidden the field declines, which leaves Escape to the dialog.
  EXPECT_FALSE(box->handleActionKey(1, false));
  keys.take = 0xff1b;
  box->showPopup(true);
  EXPECT_TRUE(box->handleKey(0xff1b));
  // The callback took the key, so the field never acted on it and the pop-up stays.
  EXPECT_TRUE(box->popupShown());
}

TEST_F(MuSuperboxTest, EventsOutsideAShownPopupAreSwallowedClicksAlsoHideIt) {
  struct Case {
    MuSuperbox::Outside kind;
    bool shown;
    bool swallowed;
    // A press or a deactivation hides a shown pop-up and goes no further. The wheel is swallowed
    // but hides nothing, and other events pass through. With the pop-up hidden, a press is not
    // swallowed.
    bool shownAfter;
  } cases[] = {
      {MuSuperbox::Outside::kButtonPress, true, true, false},
      {MuSuperbox::Outside::kButtonPress, false, false, false},
      {MuSuperbox::Outside::kWheel, true, true, true},
      {MuSuperbox::Outside::kDeactivated, true, true, false},
      {MuSuperbox::Outside::kOther, true, false, true},
  };
  for (const Case& c : cases) {
    box->showPopup(c.shown);
    EXPECT_EQ(box->outsideEvent(c.kind), c.swallowed) << int(c.kind);
    EXPECT_EQ(box->popupShown(), c.shownAfter) << int(c.kind);
  }
}

TEST_F(MuSuperboxTest, TestCommandsSetTextAndPressReturnUnlessDisabled) {
  EXPECT_TRUE(box->runCommand("settext", "Office"));
  EXPECT_EQ(box->text(), "Office");
  EXPECT_EQ(events.kinds, std::vector<uint32_t>{0});
  // The result tells whether the key was taken. The callback declines Return at first, then
  // accepts it once take is 0xff0d.
  EXPECT_FALSE(box->runCommand("pressenter", nullptr));
  keys.take = 0xff0d;
  EXPECT_TRUE(box->runCommand("pressenter", nullptr));
  EXPECT_FALSE(box->runCommand("click", "0"));
  box->setEnabled(false);
  EXPECT_FALSE(box->runCommand("settext", "x"));
  // The refused command left the earlier text in place.
  EXPECT_EQ(box->text(), "Office");
}
