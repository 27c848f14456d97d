/*
 * Tests the menu classes on RecordingMenu, which turns a menu into one line of text and logs what
 * is inserted and removed. The tests cover the grouping of items into sections, the route from a
 * chosen item to its callback, the mnemonics in labels and the message catalogues. Items are
 * mostly found by their text, and the outcome is read back from describe(), calls() or a Chooser.
 * The section test runs a table of steps, with fresh menus for each row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CatalogueCheck.h"
#include "RecordingMenu.h"
#include "loc/Localize.h"
#include "ui/MenuBar.h"
#include "ui/MenuLabel.h"
#include "ui/UiStrings.h"

namespace {

using uitest::RecordingMenu;

struct Chooser : ui::Menu::ActionCallback {
  std::vector<std::string> chosen;
  void menuItemChosen(ui::Menu::Item* item) override {
    // An item can have an icon and no text, and a std::string must not be made from null.
    chosen.push_back(item->text() ? item->text() : "");
  }
};

// Adds ("+") or removes ("-") items by their text; an item's text is its
// position followed by an optional letter.
struct Step {
  char op;
  // Read only for "+"; a "-" step finds its item by the text alone.
  int position;
  const char* text;
};

struct SectionCase {
  const char* name;
  std::vector<Step> steps;
  const char* menu;     // the menu afterwards
  const char* anchors;  // each position's anchor ("." for none)
};

// A position's anchor is what its group begins with: the separator before it, or the first item
// itself if the group opens the menu. Items at positions 1 and 3 give the menu "1,-,3" and the
// anchors ".,1,.,-". Emptied positions keep their place in the list, so removing a lone item at
// position 2 leaves ".,.,.".
std::string anchorsOf(const ui::MenuBar::Section& section) {
  std::string out;
  for (ui::Menu::Item* item : section.anchors()) {
    if (!out.empty()) out += ",";
    // The separator is tested for first, because its text is null.
    out += !item ? "." : item->isSeparator() ? "-" : item->text();
  }
  return out;
}

TEST(MenuSection, GroupsAndSeparatorsFollowThePositions) {
  // When the first group loses its only item, the separator after it has to go too, or the menu
  // would begin with one: "0,-,1,1b" becomes "1,1b", and the item "1" takes over as the anchor of
  // position 1.
  const SectionCase cases[] = {
      {"positions 2, 0, 1", {{'+', 2, "2"}, {'+', 0, "0"}, {'+', 1, "1"}}, "0,-,1,-,2", "0,-,-"},
      {"a second item at an occupied position",
       {{'+', 0, "0"}, {'+', 1, "1"}, {'+', 0, "0b"}, {'+', 1, "1b"}},
       "0,0b,-,1,1b",
       "0,-"},
      {"a later position first", {{'+', 3, "3"}, {'+', 1, "1"}}, "1,-,3", ".,1,.,-"},
      {"the only item of a later group",
       {{'+', 0, "0"}, {'+', 1, "1"}, {'+', 2, "2"}, {'-', 0, "1"}},
       "0,-,2",
       "0,.,-"},
      {"one of two items of a later group",
       {{'+', 0, "0"}, {'+', 1, "1"}, {'+', 1, "1b"}, {'-', 0, "1"}},
       "0,-,1b",
       "0,-"},
      {"the only item of the first group",
       {{'+', 0, "0"}, {'+', 1, "1"}, {'+', 1, "1b"}, {'-', 0, "0"}},
       "1,1b",
       ".,1"},
      {"and the next item then opens the menu again",
       {{'+', 0, "0"}, {'+', 1, "1"}, {'-', 0, "0"}, {'+', 0, "0b"}},
       "0b,-,1",
       "0b,-"},
      {"the first of two items of the first group",
       {{'+', 0, "0"}, {'+', 0, "0b"}, {'+', 1, "1"}, {'-', 0, "0"}},
       "0b,-,1",
       "0b,-"},
      {"the last item of all", {{'+', 2, "2"}, {'-', 0, "2"}}, "", ".,.,."},
      {"an item of another menu", {{'+', 0, "0"}, {'-', 0, "x"}}, "0", "0"},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMenu menu;
    RecordingMenu other;
    ui::MenuBar::Section section(&menu);
    for (const Step& s : c.steps) {
      if (s.op == '+') {
        section.addItem(s.position, s.text, nullptr, nullptr, 0);
        continue;
      }
      ui::Menu::Item* item = menu.find(s.text);
      // A text that is not in the menu, "x" in the last row, becomes an item of another menu,
      // which the section must refuse to remove.
      if (!item) item = other.insertItem(s.text, nullptr, nullptr, nullptr, 0);
      ui::Menu::Item* held = item;
      section.removeItem(held);
      // removeItem() takes the pointer by reference and sets it to null when it has removed the
      // item; for the foreign item it stays as it was.
      EXPECT_EQ(held == nullptr, std::string(s.text) != "x");
    }
    EXPECT_EQ(menu.describe(), c.menu);
    EXPECT_EQ(anchorsOf(section), c.anchors);
  }
}

TEST(Menu, NullTextAndIconMakeASeparatorButEmptyTextDoesNot) {
  RecordingMenu menu;
  ui::Menu::Item* separator = menu.insertItem(nullptr, nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* empty = menu.insertItem("", nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* icon = menu.insertItem(nullptr, "statusInfo", nullptr, nullptr, 0);
  EXPECT_TRUE(separator->isSeparator());
  EXPECT_FALSE(empty->isSeparator());
  EXPECT_FALSE(icon->isSeparator());
  // The item with the empty text shows as nothing between the two commas.
  EXPECT_EQ(menu.describe(), "-,,(statusInfo)");
  std::vector<ui::Menu::Item*> collected;
  menu.collectItems(collected);
  // The separator is not collected.
  EXPECT_EQ(collected, (std::vector<ui::Menu::Item*>{empty, icon}));
}

TEST(Menu, InsertingAndRemovingTellTheManagerInOrder) {
  RecordingMenu menu;
  ui::Menu::Item* b = menu.insertItem("b", nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* a = menu.insertItem("a", nullptr, b, nullptr, 0);
  RecordingMenu other;
  ui::Menu::Item* stranger = other.insertItem("s", nullptr, nullptr, nullptr, 0);
  // Before an item of another menu: at the end.
  menu.insertItem("c", nullptr, stranger, nullptr, 0);
  EXPECT_EQ(menu.describe(), "a,b,c");
  // A copy, since remove() clears the pointer it is given on success; `stranger` is kept to
  // compare with.
  ui::Menu::Item* held = stranger;
  menu.remove(held);
  EXPECT_EQ(held, stranger);
  menu.remove(a);
  EXPECT_EQ(a, nullptr);
  menu.removeAll();
  // "b" goes in at 0, "a" before it at 0 as well, and "c" at the end, which is then 2. The refused
  // removal leaves no entry, and removeAll() works from front to back.
  EXPECT_EQ(menu.calls(), (std::vector<std::string>{"+b@0", "+a@0", "+c@2", "-a", "-b", "-c"}));
  // Three insertions and three removals.
  EXPECT_EQ(menu.changes(), 6);
  EXPECT_EQ(menu.describe(), "");
}

TEST(Menu, ChoosingReachesTheNearestCallbackOnlyWhileEnabled) {
  Chooser own, menuCb, outer;
  RecordingMenu menu(&outer);
  ui::Menu::Item* top = menu.insertItem("Top", nullptr, nullptr, nullptr, ui::Menu::kSubmenu);
  ui::Menu* sub = top->submenu();
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->parent(), &menu);
  ui::Menu::Item* withOwn = sub->insertItem("own", nullptr, nullptr, &own, 0);
  // Neither this item nor its submenu has a callback, so the search goes on through the parent
  // menu and finds `outer`.
  ui::Menu::Item* inherited = sub->insertItem("inherited", nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* disabled = sub->insertItem("disabled", nullptr, nullptr, &own, 0);
  disabled->setEnabled(false);
  withOwn->choose();
  inherited->choose();
  disabled->choose();
  EXPECT_EQ(own.chosen, std::vector<std::string>{"own"});
  EXPECT_EQ(outer.chosen, std::vector<std::string>{"inherited"});
  sub->setCallback(&menuCb);
  // The submenu's new callback is nearer than the one of the parent menu and now gets the choice.
  inherited->choose();
  EXPECT_EQ(menuCb.chosen, std::vector<std::string>{"inherited"});

  // Nobody to tell: nothing happens.
  RecordingMenu lonely;
  ui::Menu::Item* orphan = lonely.insertItem("orphan", nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(orphan->findCallback(), nullptr);
  orphan->choose();
}

TEST(MenuLabel, MarksBecomeMnemonicsAndUnderscoresStayText) {
  // A single "&" marks the character after it, and "&&" stands for the sign itself. In
  // `underlined` the mark is an underscore, so underscores of the text are doubled there. Only the
  // first mark counts: "&Cut &Twice" gives 'c', and the second "&" is just dropped. The mnemonic
  // is a code point in lower case, so a marked U+00DC gives 0xFC.
  struct Case {
    const char* text;
    const char* plain;
    const char* underlined;
    uint32_t mnemonic;
  } cases[] = {
      {"Save &As", "Save As", "Save _As", 'a'},
      {"A && B", "A & B", "A & B", 0},
      {"snake_case &Cut &Twice", "snake_case Cut Twice", "snake__case _Cut Twice", 'c'},
      {"\xc3\x9c&\xc3\x9c"
       "ber",
       "\xc3\x9c\xc3\x9c"
       "ber",
       "\xc3\x9c_\xc3\x9c"
       "ber",
       0xFC},
      {"dangling &", "dangling ", "dangling ", 0},
      {"", "", "", 0},
      {nullptr, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    ui::MenuLabel label = ui::menuLabel(c.text);
    EXPECT_EQ(label.plain, c.plain);
    EXPECT_EQ(label.underlined, c.underlined);
    EXPECT_EQ(label.mnemonic, c.mnemonic);
  }
}

TEST(UiStrings, BothCataloguesHaveTheirTextsInFiveLanguages) {
  // The counts are exact, so adding or removing a message means changing them here as well.
  EXPECT_EQ(loctest::checkCatalogue(ui::catalogue(), "ui_"), 26u);
  EXPECT_EQ(loctest::checkCatalogue(ui::appMenuBarCatalogue(), "ui_appmenubar_"), 13u);
  ui::registerMessages();
  ui::registerAppMenuBarMessages();
  // The texts come back as stored, with the "&" mark and the %S placeholder still in them.
  EXPECT_STREQ(loc::Localize::instance().tableText("en", "ui_menu_file"), "&File");
  EXPECT_STREQ(loc::Localize::instance().tableText("de", "ui_appmenubar_appmenu_quit"),
               "%S beenden");
}

}  // namespace
