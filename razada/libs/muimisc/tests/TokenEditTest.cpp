// The token edit, its token element and its suggestion list on the headless
// peers: the typed text against the suggestions, the path rules, the keys,
// and the pills' layout checked by the pixels of their drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFonts.h"
#include "TestLabels.h"
#include "mui/MuCommonHeadless.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "muimisc/MuimiscFactories.h"
#include "muimisc/TokenEdit.h"
#include "muimisc/TokenElem.h"
#include "muimisc/TokenSboxList.h"

using namespace muimisc;

namespace {

constexpr uint32_t kReturn = 0xff0d, kUp = 0xff52, kDown = 0xff54, kLeft = 0xff51, kRight = 0xff53,
                   kDelete = 0xffff, kBackSpace = 0xff08;

using muimisctest::Labels;
using muimisctest::uuid;

// Builds a token edit over four known labels with none chosen. Tests type and press keys through
// box, the headless search field, and read the outcome from the suggestion list by rows() and
// selectedRow(), or from the edit's chosen ids and new names.
class TokenEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::useTestFonts();
    installHeadlessFactories();
    // Office/London is the one label below another, which lets the tests see the path rules at
    // work. The ids do not follow the order of the names, so a sorted list can be told from one in
    // id order.
    labels.known = {
        {uuid(1), "Office"}, {uuid(2), "Office/London"}, {uuid(3), "Home"}, {uuid(4), "Lab"}};
    dialog = mui::MuDialog::create("conn", "Options", {400, 300}, 0, nullptr, nullptr);
    page = mui::MuLayout::create(dialog.get(), "labels", mui::MuLayout::kVertical);
    page->setSize({300, 200});
    edit = std::make_unique<TokenEdit>(page, &labels, "Labels", "Add a label", '/',
                                       "Add \u201c%S\u201d");
    // The tokens go in before the suggestions are updated, because the rows are made from the
    // known labels.
    edit->setTokens(labels.known, {}, false);
    edit->updateSuggestions();
    box = static_cast<mui::MuSuperboxHeadless*>(edit->superbox());
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int i = 0; i < edit->list()->rowCount(); ++i) out.push_back(edit->list()->rowText(i));
    return out;
  }
  // Gives "-" when no row is selected; no label in these tests has that name.
  std::string selectedRow() {
    std::string name;
    return edit->list()->selection(&name, nullptr) ? name : "-";
  }

  // The edit is declared after the labels it calls and the dialog its page belongs to, so it is
  // destroyed before both.
  Labels labels;
  std::unique_ptr<mui::MuDialog> dialog;
  mui::MuLayout* page = nullptr;
  std::unique_ptr<TokenEdit> edit;
  mui::MuSuperboxHeadless* box = nullptr;
};

}  // namespace

TEST_F(TokenEditTest, TheElementsHaveTheirNamesAndAnEmptyTextListsEverything) {
  EXPECT_EQ(dialog->findElement("labels.l.sbox"), edit->superbox());
  EXPECT_EQ(dialog->findElement("labels.l.tokens"), edit->tokens());
  EXPECT_EQ(edit->superbox()->popup()->findElement("scroll.list"), edit->list());
  EXPECT_EQ(box->placeholder(), "Add a label");
  // Sorted by name: by id, Office would come first and Home third.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Home", "Lab", "Office", "Office/London"}));
  EXPECT_EQ(edit->list()->selected(), -1);
  EXPECT_NE(std::string(edit->list()->describe().get()).find("element List\nvalue -1\n"),
            std::string::npos);
}

TEST_F(TokenEditTest, TypedTextGivesTheTopRowItsSelectionAndWhetherItIsAddable) {
  // Garage is no label of the owner, but having been added once it counts as existing, so the
  // Garage case below expects a plain row and not an offer to add it.
  edit->addNewToken("Garage");  // an earlier new name
  struct Case {
    const char* typed;
    const char* top;  // the first row's text, "" for no rows
    const char* selected;
    bool addable;
  } cases[] = {
      {"\uff2f\uff46\uff46\uff49\uff43\uff45", "Office", "Office", false},  // full width
      {"office", "Add \u201coffice\u201d", "office", true},                 // case counts
      {"Garage", "Garage", "Garage", false},
      {"Attic", "Add \u201cAttic\u201d", "Attic", true},
      {"/Attic", "", "-", false},
      {"Attic/", "", "-", false},
      {"Attic//Roof", "", "-", false},
      {" \t ", "", "-", false},
      {"Lo", "Add \u201cLo\u201d", "Lo", true},
  };
  for (const Case& c : cases) {
    box->userTyped(c.typed);
    std::vector<std::string> r = rows();
    EXPECT_EQ(r.empty() ? "" : r[0], c.top) << c.typed;
    EXPECT_EQ(selectedRow(), c.selected) << c.typed;
    // The field keeps what was typed while typing.
    EXPECT_EQ(box->text(), c.typed) << c.typed;
    // An add row shows the format around the name while its stored name stays bare, so the two
    // differ just when the top row offers to add. "Attic" shows as Add “Attic” over the name
    // Attic; "Garage" is the same in both. The test for empty rows comes first, as front() needs a
    // row.
    EXPECT_EQ(!r.empty() && r[0] != edit->list()->rows().front().name, c.addable) << c.typed;
  }
  // Builds 101 levels, 201 characters long, which is still accepted; one more level is refused.
  std::string deep = "a";
  for (int i = 0; i < 100; ++i) deep += "/a";
  EXPECT_TRUE(edit->isValidName(deep));
  EXPECT_FALSE(edit->isValidName(deep + "/a"));
}

TEST_F(TokenEditTest, ReturnChoosesTheTopRowByIdOrAsANewTokenAndClearsTheField) {
  box->userTyped("\uff28\uff4f\uff4d\uff45");  // "Home" in full width
  EXPECT_TRUE(box->handleKey(kReturn));
  // The full width text matched the known label, so its id is chosen and no new name is made.
  EXPECT_EQ(edit->selectedIds(), TokenIds{uuid(3)});
  EXPECT_EQ(box->text(), "");
  EXPECT_FALSE(box->popupShown());

  box->userTyped("Attic/Box");
  EXPECT_TRUE(box->handleKey(kReturn));
  EXPECT_EQ(edit->selectedNewNames(), TokenNames{"Attic/Box"});
  // Adding a path also makes its prefix known as a new name: Attic can be suggested from now on,
  // though only Attic/Box is chosen.
  EXPECT_EQ(edit->newNames(), (TokenNames{"Attic", "Attic/Box"}));
  // Known and new tokens are mixed in one order by name, so Attic/Box comes before Home although
  // it was chosen later.
  EXPECT_EQ(std::string(edit->tokens()->describeItems().get()), "\"Attic/Box\"\n\"Home\"\n");
  EXPECT_EQ(labels.changes, 2);

  // An invalid text only opens the pop-up.
  box->userTyped("Attic//");
  // Hidden first, so that finding the pop-up shown afterwards proves that Return opened it. The
  // key counts as handled, but the change count stays at 2.
  box->showPopup(false);
  EXPECT_TRUE(box->handleKey(kReturn));
  EXPECT_TRUE(box->popupShown());
  EXPECT_EQ(labels.changes, 2);
}

TEST_F(TokenEditTest, ANewTokenDisplacesChosenTokensOnItsPath) {
  // The steps run on one edit, so each starts from the selection the one before it left, and ids
  // and names give the whole selection expected after it. Reordering or dropping a step changes
  // what the later ones must expect.
  struct Step {
    const char* newName;  // null: choose the known token
    plat::Uuid id;
    TokenIds ids;
    TokenNames names;
  } steps[] = {
      {nullptr, uuid(1), {uuid(1)}, {}},
      // Its known ancestors Office and Office/London go.
      {"Office/London/Soho", {}, {}, {"Office/London/Soho"}},
      {nullptr, uuid(3), {uuid(3)}, {"Office/London/Soho"}},
      {"Attic", {}, {uuid(3)}, {"Attic", "Office/London/Soho"}},
      // A new ancestor and a new descendant go as well.
      {"Attic/Box", {}, {uuid(3)}, {"Attic/Box", "Office/London/Soho"}},
      {"Attic", {}, {uuid(3)}, {"Attic", "Office/London/Soho"}},
      // A known token takes the place of the new ones below it.
      {nullptr, uuid(1), {uuid(1), uuid(3)}, {"Attic"}},
  };
  for (const Step& s : steps) {
    // For Office/London/Soho the owner's pathTokens returns the ids of Office and Office/London,
    // as the name starts with "Office/" and "Office/London/"; the chosen Office therefore goes. In
    // the last step Office removes Soho by the same prefix, while Attic and Home, on other paths,
    // stay.
    EXPECT_TRUE(s.newName ? edit->addNewToken(s.newName) : edit->addToken(s.id))
        << (s.newName ? s.newName : "known");
    EXPECT_EQ(edit->selectedIds(), s.ids) << (s.newName ? s.newName : "known");
    EXPECT_EQ(edit->selectedNewNames(), s.names) << (s.newName ? s.newName : "known");
  }
}

TEST_F(TokenEditTest, ChoosingAChosenTokenAgainDependsOnRelatedTokens) {
  // With false, relatedTokens returns nothing for Lab, and adding it again is refused without a
  // report. With true it returns Lab itself, and the second add succeeds and is reported once
  // more. The selection is {Lab} both times.
  for (bool addsItself : {false, true}) {
    labels.relatedAddsItself = addsItself;
    edit->addToken(uuid(4));
    // Read after the first add, so the difference below counts just the second one. In the second
    // round Lab is still chosen from the first.
    int changes = labels.changes;
    EXPECT_EQ(edit->addToken(uuid(4)), addsItself) << addsItself;
    EXPECT_EQ(labels.changes, changes + (addsItself ? 1 : 0)) << addsItself;
    EXPECT_EQ(edit->selectedIds(), TokenIds{uuid(4)});
  }
}

TEST_F(TokenEditTest, UpAndDownStopAtTheEndsAndDownWithoutSelectionTakesTheFirst) {
  box->showPopup(true);
  ASSERT_EQ(edit->list()->selected(), -1);
  EXPECT_TRUE(box->handleKey(kDown));
  EXPECT_EQ(edit->list()->selected(), 0);
  EXPECT_EQ(box->text(), "Home");  // the chosen row is shown in the field
  EXPECT_TRUE(box->handleKey(kUp));
  EXPECT_EQ(edit->list()->selected(), 0);
  // Five presses over four rows: from row 0 the selection reaches row 3 after three, and the last
  // two leave it there but still count as handled.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(box->handleKey(kDown));
  EXPECT_EQ(edit->list()->selected(), 3);
  EXPECT_EQ(box->text(), "Office/London");
  // Hidden, the arrows only bring the pop-up back.
  box->showPopup(false);
  // With the pop-up shown, Up would have moved from row 3 to row 2; the unchanged row below shows
  // that this press did no more than open it.
  EXPECT_TRUE(box->handleKey(kUp));
  EXPECT_TRUE(box->popupShown());
  EXPECT_EQ(edit->list()->selected(), 3);
  EXPECT_FALSE(box->handleKey('x'));
}

TEST_F(TokenEditTest, RemovingANewTokenDropsItFromTheSuggestionsButKeepsItsPrefixes) {
  ASSERT_TRUE(edit->addNewToken("Attic/Box"));
  ASSERT_EQ(edit->tokens()->items().size(), 1u);
  // Selects the one pill by its index, which Delete needs: it removes the selected pill. The new
  // names were Attic and Attic/Box, and only the latter leaves the suggestions.
  EXPECT_TRUE(edit->tokens()->runCommand("click", "0"));
  EXPECT_TRUE(edit->tokens()->keyPressed(kDelete));
  EXPECT_TRUE(edit->selectedNewNames().empty());
  EXPECT_EQ(rows(), (std::vector<std::string>{"Attic", "Home", "Lab", "Office", "Office/London"}));
}

TEST_F(TokenEditTest, AClickedSuggestionIsChosen) {
  box->userTyped("La");
  TokenSboxList* list = edit->list();
  ASSERT_EQ(list->rowCount(), 2);  // adding "La", and Lab
  // Rows are 24 pixels high, so y = 30 falls in the second one, from 24 to 48, which is Lab.
  EXPECT_TRUE(list->mouseEvent({qvutil::MouseEvent::kClicked, 5, 30}));
  EXPECT_EQ(edit->selectedIds(), TokenIds{uuid(4)});
}

namespace {

// Tests the token element alone, without an edit around it. Removed writes a known token as "#"
// and its id and a new one by its bare name, so a test can tell which of the two callbacks ran.
class TokenElemTest : public ::testing::Test {
 protected:
  struct Removed : TokenElem::Callback {
    std::vector<std::string> names;
    void tokenRemoved(const plat::Uuid& id) override {
      names.push_back(std::string("#") + id.toString().get());
    }
    void newTokenRemoved(const std::string& name) override { names.push_back(name); }
  };
  void SetUp() override {
    uitest::useTestFonts();
    installHeadlessFactories();
    root.reset(mui::muLayoutFactory(nullptr, "root", mui::MuLayout::kVertical).release());
  }
  // Makes an element whose pills are all new names. The tokens are set before the size, because
  // the height for the given width depends on how the pills wrap.
  TokenElemHeadless* make(int32_t width, const TokenNames& names, bool readOnly = false) {
    root->setSize({width, 200});
    auto* e = static_cast<TokenElemHeadless*>(
        TokenElem::create(nullptr, root.get(), "tokens", &removed, readOnly));
    TokenMap known;
    e->setTokens(known, {}, names);
    e->setSize({width, e->textHeight(width)});
    return e;
  }
  std::unique_ptr<mui::MuLayout> root;
  Removed removed;
};

constexpr uint32_t kButtonBg = 0xffececec, kSelectedBg = 0xffd1e8ff;

}  // namespace

TEST_F(TokenElemTest, PillsWrapWhenTheNextDoesNotFitAndDrawWhereTheyLie) {
  TokenElemHeadless* e = make(150, {"Alpha", "Beta", "Gamma"});
  const auto& t = e->items();
  ASSERT_EQ(t.size(), 3u);
  // 8 units from the left and top; the next row 36 + 8 units lower.
  EXPECT_EQ(t[0].x, 4);
  // The units are halved at the default font: 8 units are 4 pixels, and the 44 units between rows
  // are the 22 pixels used below, 18 for a pill and 4 for the gap.
  EXPECT_EQ(t[0].y, 4);
  for (size_t i = 1; i < t.size(); ++i) {
    // A pill stays in the row if it ends at or before the element's width; otherwise it starts
    // again at the left margin, one row lower.
    bool fits = e->nextX(t[i - 1]) + e->tokenWidth(t[i]) <= 150;
    EXPECT_EQ(t[i].x, fits ? e->nextX(t[i - 1]) : 4) << i;
    EXPECT_EQ(t[i].y, fits ? t[i - 1].y : t[i - 1].y + 22) << i;
  }
  // If a wider or narrower font let all three pills fit in one row, the loop above would pass
  // without having tested a wrap.
  ASSERT_GT(t[2].y, 4) << "the fixture is meant to wrap";
  // The last pill's top, its 18 pixels and the bottom margin of 4.
  EXPECT_EQ(e->textHeight(0), t[2].y + 18 + 4);
  ControlImage img = e->render();
  // Pill faces (clear of the rounded corners and the text) and the gaps.
  for (const auto& token : t) {
    // The face covers 18 pixel rows from y, so y + 2 is inside it and y + 18 is the first row
    // below, which must stay transparent.
    EXPECT_EQ(img.pixel(token.x + 8, token.y + 2), kButtonBg) << token.name;
    EXPECT_EQ(img.pixel(token.x + 8, token.y + 18), 0u) << token.name;
  }
  EXPECT_EQ(img.pixel(e->tokenRect(t[0]).right + 2, 10), 0u);
}

// A margin of 4 on either side and 16 of padding and close mark are taken from the width. 80
// leaves 56; 30 would leave 6 and is raised to 10; 35 leaves 11, just above that floor.
TEST_F(TokenElemTest, APillWiderThanTheRowIsCutNeverBelowTenPixels) {
  struct Case {
    int32_t width;
    int32_t clip;
  } cases[] = {{80, 80 - 4 - 16 - 4}, {30, 10}, {35, 11}};
  for (const Case& c : cases) {
    TokenElemHeadless* e = make(c.width, {"A rather long label name"});
    EXPECT_EQ(e->items()[0].clipWidth, c.clip) << c.width;
    EXPECT_EQ(e->shownWidth(e->items()[0]), c.clip) << c.width;
  }
}

TEST_F(TokenElemTest, ArrowsWrapDeleteRemovesAndSelectsThePreviousBackSpaceNothing) {
  TokenElemHeadless* e = make(400, {"A", "B", "C"});
  // The steps share one element. Right selects A, Left wraps to C and Right back to A. Deleting A,
  // which has no pill before it, keeps index 0, now B. Right then selects C, and deleting it falls
  // back to B. With a single pill left, Up and Down are handled but stay on it.
  struct Step {
    uint32_t key;
    bool handled;
    int32_t selected;
    size_t count;
  } steps[] = {{kRight, true, 0, 3},      {kLeft, true, 2, 3},   {kRight, true, 0, 3},
               {kBackSpace, false, 0, 3}, {kDelete, true, 0, 2}, {kRight, true, 1, 2},
               {kDelete, true, 0, 1},     {kUp, true, 0, 1},     {kDown, true, 0, 1}};
  for (const Step& s : steps) {
    EXPECT_EQ(e->keyDown(s.key), s.handled) << std::hex << s.key;
    EXPECT_EQ(e->selected(), s.selected) << std::hex << s.key;
    EXPECT_EQ(e->items().size(), s.count) << std::hex << s.key;
  }
  EXPECT_EQ(removed.names, (std::vector<std::string>{"A", "C"}));
  ControlImage img = e->render();
  EXPECT_EQ(img.pixel(e->items()[0].x + 8, e->items()[0].y + 2), kSelectedBg);
}

TEST_F(TokenElemTest, AClickOnACloseMarkRemovesAClickBetweenPillsClearsTheSelection) {
  TokenElemHeadless* e = make(400, {"A", "B"});
  // Taken before the click, since the pill is gone from the items afterwards.
  mui::Rect close = e->closeRect(e->items()[1]);
  EXPECT_TRUE(e->mouseEvent({qvutil::MouseEvent::kClicked, close.left + 2, close.top + 5}));
  EXPECT_EQ(removed.names, std::vector<std::string>{"B"});
  EXPECT_EQ(e->selected(), 0);
  mui::Rect pill = e->tokenRect(e->items()[0]);
  // The return value does not tell whether anything changed: this click misses the pills and is
  // not taken, yet it clears the selection.
  EXPECT_FALSE(e->mouseEvent({qvutil::MouseEvent::kClicked, pill.right + 2, pill.top + 5}));
  EXPECT_EQ(e->selected(), -1);
  EXPECT_FALSE(e->mouseEvent({qvutil::MouseEvent::kPressed, pill.left + 2, pill.top + 5}));
}

TEST_F(TokenElemTest, AReadOnlyElementHasNoCloseMarksAndIgnoresClicksAndKeys) {
  TokenElemHeadless* e = make(400, {"A", "B"}, true);
  EXPECT_FALSE(e->acceptsFocus());
  // Without a close mark a pill is just its text and 16 pixels of padding.
  EXPECT_EQ(e->tokenWidth(e->items()[0]), e->items()[0].width + 16);
  // The first pill starts at 4,4, so this point is on a pill and not beside it.
  EXPECT_FALSE(e->mouseEvent({qvutil::MouseEvent::kClicked, 6, 6}));
  EXPECT_FALSE(e->keyDown(kDelete));
  e->focusGained();
  EXPECT_EQ(e->selected(), -1);
  EXPECT_TRUE(removed.names.empty());
  // Scripts still select there.
  EXPECT_TRUE(e->runCommand("click", "1"));
  // Index 2 is past the two pills: the command fails and leaves the selection on 1.
  EXPECT_FALSE(e->runCommand("click", "2"));
  EXPECT_EQ(e->selected(), 1);
}

TEST_F(TokenElemTest, NamesAreShownAsPlainTextAndLongOnesAreCutForDisplayOnly) {
  std::string longName(300, 'x');
  TokenElemHeadless* e = make(4000, {"<b>bold</b>", longName});
  // The item keeps all 300 characters, while the display name has the first 256 and an ellipsis.
  // The width is measured from the shown form.
  EXPECT_EQ(e->items()[1].name, longName);
  EXPECT_EQ(tokenDisplayName(longName), std::string(256, 'x') + "\u2026");
  EXPECT_EQ(e->items()[1].width, e->measureText(tokenDisplayName(longName)));
  // Markup would make the text narrower than its tags written out.
  EXPECT_GT(e->items()[0].width, e->measureText("bold"));
}

TEST_F(TokenElemTest, TokensWithEqualNamesStandSideBySide) {
  root->setSize({400, 200});
  auto* e = static_cast<TokenElemHeadless*>(
      TokenElem::create(nullptr, root.get(), "tokens", &removed, false));
  // Two ids and a new name share one text. Three pills must come out, so equal names may not be
  // merged.
  TokenMap known{{uuid(1), "Same"}, {uuid(2), "Same"}};
  e->setTokens(known, {uuid(1), uuid(2)}, {"Same"});
  ASSERT_EQ(e->items().size(), 3u);
  EXPECT_EQ(e->items()[1].x, e->nextX(e->items()[0]));
  EXPECT_EQ(e->items()[2].y, e->items()[0].y);
}

namespace {

// Tests the suggestion list alone in a pop-up dialog. Events keeps the kinds of the notifications,
// so a test can count them and notice one that should not have come.
class TokenSboxListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::useTestFonts();
    installHeadlessFactories();
    popup = mui::MuDialog::create("popup", "", {200, 200}, 0x20, nullptr, nullptr);
    list = static_cast<TokenSboxListHeadless*>(
        TokenSboxList::create(nullptr, popup.get(), "list", "Add \"%S\""));
    list->setSize({200, 200});
    list->setObserver(&events, true);
  }
  struct Events : mui::MuObserver {
    std::vector<uint32_t> kinds;
    void notify(mui::MuElement*, uint32_t kind) override { kinds.push_back(kind); }
  } events;
  std::unique_ptr<mui::MuDialog> popup;
  TokenSboxListHeadless* list = nullptr;
};

}  // namespace

TEST_F(TokenSboxListTest, ARowIs24PixelsHighAndTheListPrefers112PixelsAtTheDefaults) {
  EXPECT_EQ(TokenSboxList::rowHeight(), 24);
  EXPECT_EQ(list->textWidth(0), 112);
  TokenMap known{{uuid(1), "b"}, {uuid(2), "a"}};
  list->setItems(known, {uuid(1), uuid(2)}, {"c"}, false, nullptr, plat::Uuid());
  // Three rows of 24 pixels, two known tokens and one new name.
  EXPECT_EQ(list->textHeight(200), 72);
  // A point below the last row still gives the last row, here 2.
  EXPECT_EQ(list->rowAt({0, 1000}), 2);
  EXPECT_EQ(list->rowText(0), "a");
  EXPECT_EQ(list->rowRect(1), (mui::Rect{0, 24, 200, 48}));
}

TEST_F(TokenSboxListTest, TheTopRowShowsTheAddFormatOnlyWhenAddable) {
  TokenMap known{{uuid(1), "Office"}};
  for (bool addable : {true, false}) {
    // The text passed in takes row 0 in both rounds, before the known labels; addable decides only
    // whether it is put into the format.
    list->setItems(known, {uuid(1)}, {}, addable, "Off", plat::Uuid());
    EXPECT_EQ(list->rowText(0), addable ? "Add \"Off\"" : "Off");
    EXPECT_EQ(list->rowText(1), "Office");
  }
}

TEST_F(TokenSboxListTest, SelectingTheSelectedRowScrollsToItWithoutAChangeEvent) {
  TokenMap known{{uuid(1), "a"}, {uuid(2), "b"}};
  list->setItems(known, {uuid(1), uuid(2)}, {}, false, nullptr, plat::Uuid());
  list->select(7);  // clamped to the last row
  EXPECT_EQ(list->selected(), 1);
  EXPECT_EQ(events.kinds.size(), 1u);
  auto* peer = static_cast<mui::MuCommonHeadless*>(list->peer());
  // Overwrites the rectangle the peer recorded at the first selection. Otherwise the check below
  // would pass even if selecting row 1 again did not scroll.
  peer->scrollToVisible({});
  list->select(1);
  EXPECT_EQ(events.kinds.size(), 1u);
  EXPECT_EQ(peer->scrolledTo(), (mui::Rect{0, 24, 200, 48}));
  // A negative row means no selection. It is not clamped to row 0 as 7 was clamped to the last
  // row, and it counts as a change.
  list->select(-3);
  EXPECT_EQ(list->selected(), -1);
  EXPECT_EQ(events.kinds.size(), 2u);
  ControlImage img = list->render();
  // y = 30 lies in row 1, and x = 100 is well to the right of its one-letter text.
  EXPECT_EQ(img.pixel(100, 30), 0xffffffffu);  // "contentBg"
  list->select(1);
  img = list->render();
  EXPECT_EQ(img.pixel(100, 30), kSelectedBg);
}

TEST_F(TokenSboxListTest, AnEmptyListTakesAClickOnlyWhileThePopupIsShown) {
  qvutil::MouseEvent click{qvutil::MouseEvent::kClicked, 10, 10};
  EXPECT_FALSE(list->mouseEvent(click));
  popup->setShown(true);
  // The click is taken although there is no row under it; it selects nothing and sends no event.
  EXPECT_TRUE(list->mouseEvent(click));
  EXPECT_EQ(list->selected(), -1);
  EXPECT_TRUE(events.kinds.empty());
}
