/*
 * Checks the mapping from Mac key codes, characters and modifier flags to keysyms and back. Four
 * shared settings, one for each Option and Command key, decide what macModifierKeysym returns for
 * those keys, while the other codes tested come from a fixed table. A test that changes a setting
 * does so at preference priority and unsets it before it ends, since other tests read the same
 * objects. The remaining tests compare plain lookups, several of them in both directions.
 */
#include <gtest/gtest.h>

#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "qvutil/ModifierKeys.h"
#include "qvutil/QvutilStrings.h"
#include "rfb/Keysym.h"

namespace {

using namespace qvutil;

constexpr uint32_t kAltL = 0xFFE9, kAltR = 0xFFEA, kSuperL = 0xFFEB, kSuperR = 0xFFEC;
// ExtendedChars can become either of these. The second argument of modifierKeysymFromName picks
// kModeSwitch when true and kLevel3 when false.
constexpr uint32_t kModeSwitch = 0xFF7E, kLevel3 = 0xFE03;

// Holds only while none of the four settings carries a preference value.
TEST(ModifierKeysTest, DefaultsOfTheFourKeys) {
  EXPECT_EQ(macModifierKeysym(kKeyCodeLeftOpt), kLevel3);
  EXPECT_EQ(macModifierKeysym(kKeyCodeRightOpt), kModeSwitch);
  EXPECT_EQ(macModifierKeysym(kKeyCodeLeftCmd), kAltL);
  EXPECT_EQ(macModifierKeysym(kKeyCodeRightCmd), kSuperL);
  EXPECT_TRUE(isExtendedCharsKey(kKeyCodeLeftOpt));
  EXPECT_TRUE(isExtendedCharsKey(kKeyCodeRightOpt));
  EXPECT_FALSE(isExtendedCharsKey(kKeyCodeLeftCmd));
  // The description is a message key, so the messages are registered before the English text is
  // looked up in the table.
  qvutil::registerMessages();
  EXPECT_STREQ(leftOptKey.getLocDesc(), "qvutil_param_leftoptkey");
  EXPECT_STREQ(loc::Localize::instance().tableText("en", rightCmdKey.getLocDesc()),
               "Specify the mapping of the right Command key: Alt_L, Alt_R, Super_L (Windows key), "
               "Super_R, ExtendedChars (AltGr).");
  EXPECT_STREQ(leftCmdKey.getValueStr().get(), "Alt_L");
}

TEST(ModifierKeysTest, SettingsChooseTheKeysymWithoutRegardToCase) {
  ASSERT_TRUE(rightCmdKey.setParam("super_r", plat::kPriorityPreference));
  EXPECT_EQ(macModifierKeysym(kKeyCodeRightCmd), kSuperR);
  // isExtendedCharsKey follows the setting, not the key: left Command is no such key by default,
  // but becomes one here.
  ASSERT_TRUE(leftCmdKey.setParam("EXTENDEDCHARS", plat::kPriorityPreference));
  EXPECT_EQ(macModifierKeysym(kKeyCodeLeftCmd), kLevel3);
  EXPECT_TRUE(isExtendedCharsKey(kKeyCodeLeftCmd));
  ASSERT_TRUE(rightOptKey.setParam("Alt_R", plat::kPriorityPreference));
  EXPECT_EQ(macModifierKeysym(kKeyCodeRightOpt), kAltR);
  // An unknown name is refused, and the key keeps the keysym of its default.
  EXPECT_FALSE(leftOptKey.setParam("Hyper_L", plat::kPriorityPreference));
  EXPECT_EQ(macModifierKeysym(kKeyCodeLeftOpt), kLevel3);
  // Takes back the three accepted values; leftOptKey has none to remove, as its value was refused.
  rightCmdKey.unset(plat::kPriorityPreference);
  leftCmdKey.unset(plat::kPriorityPreference);
  rightOptKey.unset(plat::kPriorityPreference);
}

TEST(ModifierKeysTest, ValueNames) {
  EXPECT_EQ(modifierKeysymFromName("alt_l", false), kAltL);
  EXPECT_EQ(modifierKeysymFromName("Alt_R", true), kAltR);
  EXPECT_EQ(modifierKeysymFromName("Super_L", true), kSuperL);
  EXPECT_EQ(modifierKeysymFromName("ExtendedChars", true), kModeSwitch);
  EXPECT_EQ(modifierKeysymFromName("ExtendedChars", false), kLevel3);
  // Unknown, empty and null names share the result 0, which stands for "no keysym".
  EXPECT_EQ(modifierKeysymFromName("Meta_L", false), 0u);
  EXPECT_EQ(modifierKeysymFromName("", false), 0u);
  EXPECT_EQ(modifierKeysymFromName(nullptr, false), 0u);
}

TEST(ModifierKeysTest, FixedKeyCodeTable) {
  // Rows with keysym 0 are codes for which the lookup has no entry, including code 0 itself.
  const struct {
    uint32_t keyCode, keysym;
  } cases[] = {{9, 0xFF1B},   {36, 0xFF0D},  {66, 0xFFE5},  {50, 0xFFE1},  {62, 0xFFE2},
               {37, 0xFFE3},  {105, 0xFFE4}, {104, 0xFF8D}, {67, 0xFFBE},  {96, 0xFFC9},
               {197, 0xFFD0}, {146, 0xFF6A}, {119, 0xFFFF}, {111, 0xFF52}, {38, 0},
               {0, 0},        {255, 0},      {77, 0}};
  for (const auto& c : cases) EXPECT_EQ(macModifierKeysym(c.keyCode), c.keysym) << c.keyCode;
  EXPECT_EQ(macKeyCodeForKeysym(0xFF1B), 9);
  EXPECT_EQ(macKeyCodeForKeysym(0xFFE4), 105);
  // A miss is -1 here and not 0, because 0 is a key code in its own right on macOS.
  EXPECT_EQ(macKeyCodeForKeysym(0x41), -1);
  // Shift and Control come from the table whatever the settings say.
  ASSERT_TRUE(leftOptKey.setParam("Super_R", plat::kPriorityPreference));
  EXPECT_EQ(macModifierKeysym(50), 0xFFE1u);
  EXPECT_EQ(macModifierKeysym(37), 0xFFE3u);
  leftOptKey.unset(plat::kPriorityPreference);
}

TEST(ModifierKeysTest, SystemKeys) {
  EXPECT_EQ(keysymForSystemKey(0), 0x1008FF13u);
  EXPECT_EQ(keysymForSystemKey(7), 0x1008FF12u);
  EXPECT_EQ(keysymForSystemKey(23), 0x1008FF04u);
  // 4, 6, 8 and 12 are gaps inside the range walked below; 24 and -1 lie just outside it.
  for (int t : {4, 6, 8, 12, 24, -1}) EXPECT_EQ(keysymForSystemKey(t), 0u) << t;
  EXPECT_EQ(systemKeyForKeysym(0xFF6A), 5);
  EXPECT_EQ(systemKeyForKeysym(0x1008FF97), 19);
  EXPECT_EQ(systemKeyForKeysym(0x1008FF10), -1);
  // The round trip also proves that no two key types share a keysym, since the reverse lookup
  // could return only one of them. Gaps give 0 and are skipped.
  for (int t = 0; t < 24; t++) {
    if (uint32_t k = keysymForSystemKey(t)) {
      EXPECT_EQ(systemKeyForKeysym(k), t);
    }
  }
}

TEST(ModifierKeysTest, CharactersOfKeys) {
  // The key code in the second argument decides: the same character 0x35 becomes a keypad keysym
  // from key 84 and stays itself from key 14.
  EXPECT_EQ(keysymForMacChar(0x35, 84), 0xFFB5u);  // KP_5
  EXPECT_EQ(keysymForMacChar(0x35, 14), 0x35u);
  EXPECT_EQ(keysymForMacChar(0x2E, 91), 0xFFAEu);  // KP_Decimal
  EXPECT_EQ(keysymForMacChar(0x2C, 91), 0xFFACu);  // a comma from the keypad: KP_Separator
  // A control character gives 0; the keysym of key 36 comes from the key code table instead.
  EXPECT_EQ(keysymForMacChar(0x0D, 36), 0u);
  EXPECT_EQ(keysymForMacChar(0xE9, 26), 0xE9u);
  EXPECT_EQ(keysymForMacChar(0x41, 84), 0x41u);  // no keypad twin: unchanged

  EXPECT_EQ(macCharForKeysym(0xFFC2), 0xF708u);
  EXPECT_EQ(macCharForKeysym(0xFF52), 0xF700u);
  // The two function keys tested lie as far apart as their characters: 0xFFE0 - 0xFFC2 and 0xF726
  // - 0xF708 are both 0x1E.
  EXPECT_EQ(macCharForKeysym(0xFFE0), 0xF726u);
  EXPECT_EQ(macCharForKeysym(0xFF63), 0xF727u);
  EXPECT_EQ(macCharForKeysym(0xFF6B), 0xF732u);
  EXPECT_EQ(macCharForKeysym(0x61), 0x61u);
  EXPECT_EQ(macCharForKeysym(0xFFFF), 0x7Fu);  // Delete has a character
  EXPECT_EQ(macCharForKeysym(0xFFE1), 0u);
}

TEST(ModifierKeysTest, ModifierFlagsAndKeyBits) {
  EXPECT_EQ(modifierFlagForKeyCode(50), kModShift);
  EXPECT_EQ(modifierFlagForKeyCode(kKeyCodeRightOpt), kModOption);
  EXPECT_EQ(modifierFlagForKeyCode(105), kModControl);
  EXPECT_EQ(modifierFlagForKeyCode(kKeyCodeLeftCmd), kModCommand);
  EXPECT_EQ(modifierFlagForKeyCode(38), 0u);

  // Command stands in for Ctrl and Option for Alt. Control has no bit of its own, so it is lost on
  // the way there and back.
  EXPECT_EQ(macFlagsToKeyBits(kModShift | kModCommand | kModOption),
            rfb::kKeyDescShift | rfb::kKeyDescCtrl | rfb::kKeyDescAlt);
  EXPECT_EQ(macFlagsToKeyBits(kModControl), 0u);
  EXPECT_EQ(keyBitsToMacFlags(macFlagsToKeyBits(kModControl)), 0u);
  // The extra bits 0x63 must not be taken for modifiers; just the Ctrl bit turns into a flag.
  EXPECT_EQ(keyBitsToMacFlags(rfb::kKeyDescCtrl | 0x63), kModCommand);
  EXPECT_EQ(keyBitsToMacFlags(macFlagsToKeyBits(kModShift | kModOption)), kModShift | kModOption);
}

TEST(ModifierKeysTest, LowerCase) {
  // Covers ASCII, accented Latin, Greek and Cyrillic letters. Characters without a lower case come
  // back unchanged, and so does 0x110000, one past the last Unicode code point.
  const struct {
    uint32_t in, out;
  } cases[] = {{'A', 'a'},     {'z', 'z'},     {'1', '1'},       {0xC4, 0xE4},        {0xC9, 0xE9},
               {0x391, 0x3B1}, {0x410, 0x430}, {0x20AC, 0x20AC}, {0x110000, 0x110000}};
  for (const auto& c : cases) EXPECT_EQ(lowerCaseChar(c.in), c.out) << std::hex << c.in;
}

}  // namespace
