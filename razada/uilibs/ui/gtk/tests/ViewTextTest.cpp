#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <string>

#include "ui/gtk/ViewText.h"

namespace {

TEST(ViewTextTest, MnemonicMarksAreStrippedAndTheMarkedCharacterAnsweredInLowerCase) {
  struct {
    const char* label;
    const char* stripped;
    uint32_t mnemonic;
    const char* gtk;
  } cases[] = {
      {"&File", "File", 'f', "_File"},
      {"Save &As", "Save As", 'a', "Save _As"},
      // A doubled mark is a literal ampersand and marks nothing.
      {"A&&B", "A&B", 0, "A&B"},
      {"&&&Copy", "&Copy", 'c', "&_Copy"},
      {"Plain", "Plain", 0, "Plain"},
      {"End&", "End", 0, "End"},
      // Only the first mark counts; GTK's own marks stay literal.
      {"&a&b", "ab", 'a', "_ab"},
      {"snake_case &x", "snake_case x", 'x', "snake__case _x"},
      {"&\xc3\x9c"
       "ber",
       "\xc3\x9c"
       "ber",
       0xFC,
       "_\xc3\x9c"
       "ber"},
      {"", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string label = c.label;
    EXPECT_EQ(ui::mnemonicChar(label.data()), c.mnemonic);
    EXPECT_STREQ(label.c_str(), c.stripped);
    EXPECT_STREQ(ui::gtkMnemonicLabel(c.label).c_str(), c.gtk);
    // Without a button nothing is applied, and the answer is the same.
    std::string again = c.label;
    EXPECT_EQ(ui::setMnemonicKeyEquivalent(nullptr, again.data(), true), c.mnemonic);
    EXPECT_STREQ(again.c_str(), c.stripped);
  }
  EXPECT_EQ(ui::mnemonicChar(nullptr), 0u);
  EXPECT_TRUE(ui::gtkMnemonicLabel(nullptr).isNull());
}

TEST(ViewTextTest, AKeyTypesOneCharacterOrNone) {
  struct {
    guint keyval;
    uint16_t expected;
  } cases[] = {
      {GDK_KEY_a, 'a'},
      {GDK_KEY_A, 'A'},
      {GDK_KEY_Return, '\r'},
      {GDK_KEY_Tab, '\t'},
      {GDK_KEY_udiaeresis, 0xFC},
      {GDK_KEY_EuroSign, 0x20AC},
      // Keys that type nothing.
      {GDK_KEY_F1, 0},
      {GDK_KEY_Shift_L, 0},
      // Characters as keyvals: the private-use area passes, non-characters,
      // surrogates and two-unit characters do not.
      {0x0100F700, 0xF700},
      {0x0100FFFF, 0},
      {0x0100FFFE, 0},
      {0x0100FDD0, 0},
      {0x0100D800, 0},
      {0x0101F600, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyval);
    GdkEventKey key{};
    key.type = GDK_KEY_PRESS;
    key.keyval = c.keyval;
    EXPECT_EQ(ui::singleCharacterOf(&key), c.expected);
  }
  EXPECT_EQ(ui::singleCharacterOf(nullptr), 0);
}

}  // namespace
