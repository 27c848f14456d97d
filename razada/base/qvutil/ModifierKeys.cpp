#include "qvutil/ModifierKeys.h"

#include <locale.h>
#include <strings.h>
#include <wctype.h>

#include <cctype>
#include <cstring>

#include "plat/StrUtil.h"
#include "rfb/Keysym.h"

namespace qvutil {

namespace {

const char* const kModifierNames[] = {"Alt_L",   "Alt_R",         "Super_L",
                                      "Super_R", "ExtendedChars", nullptr};

constexpr uint32_t kModeSwitch = 0xFF7E;
constexpr uint32_t kIsoLevel3Shift = 0xFE03;

// {X keycode, keysym}, ascending keycode.
constexpr struct {
  uint32_t keyCode;
  uint32_t keysym;
} kKeyCodes[] = {
    {9, 0xFF1B},   {22, 0xFF08},  {23, 0xFF09},  {36, 0xFF0D},  {37, 0xFFE3},  {50, 0xFFE1},
    {62, 0xFFE2},  {66, 0xFFE5},  {67, 0xFFBE},  {68, 0xFFBF},  {69, 0xFFC0},  {70, 0xFFC1},
    {71, 0xFFC2},  {72, 0xFFC3},  {73, 0xFFC4},  {74, 0xFFC5},  {75, 0xFFC6},  {76, 0xFFC7},
    {95, 0xFFC8},  {96, 0xFFC9},  {104, 0xFF8D}, {105, 0xFFE4}, {110, 0xFF50}, {111, 0xFF52},
    {112, 0xFF55}, {113, 0xFF51}, {114, 0xFF53}, {115, 0xFF57}, {116, 0xFF54}, {117, 0xFF56},
    {119, 0xFFFF}, {146, 0xFF6A}, {191, 0xFFCA}, {192, 0xFFCB}, {193, 0xFFCC}, {194, 0xFFCD},
    {195, 0xFFCE}, {196, 0xFFCF}, {197, 0xFFD0},
};

constexpr struct {
  uint32_t keyCode;
  uint32_t flag;
} kModifierFlags[] = {
    {50, kModShift},
    {62, kModShift},
    {kKeyCodeLeftOpt, kModOption},
    {kKeyCodeRightOpt, kModOption},
    {37, kModControl},
    {105, kModControl},
    {kKeyCodeLeftCmd, kModCommand},
    {kKeyCodeRightCmd, kModCommand},
};

// Keypad keys whose characters go out as keypad keysyms: KP_Decimal,
// KP_Multiply, KP_Add, KP_Divide, KP_Subtract, KP_Equal and KP_0 to KP_9.
constexpr uint32_t kKeypadKeyCodes[] = {91, 63, 86, 106, 82, 125, 90, 87,
                                        88, 89, 83, 84,  85, 79,  80, 81};

constexpr struct {
  int32_t type;
  uint32_t keysym;
} kSystemKeys[] = {
    {0, 0x1008FF13},  {1, 0x1008FF11},  {7, 0x1008FF12},  {2, 0x1008FF02},  {3, 0x1008FF03},
    {5, 0xFF6A},      {13, 0x1008FF1A}, {14, 0x1008FF2C}, {15, 0x1008FF59}, {16, 0x1008FF14},
    {17, 0x1008FF17}, {18, 0x1008FF16}, {19, 0x1008FF97}, {20, 0x1008FF3E}, {21, 0x1008FF05},
    {22, 0x1008FF06}, {23, 0x1008FF04},
};

// The n-th keysym stands for the character U+F700 + n.
constexpr uint32_t kFunctionKeys[] = {
    0xFF52, 0xFF54, 0xFF51, 0xFF53, 0xFFBE, 0xFFBF, 0xFFC0, 0xFFC1, 0xFFC2, 0xFFC3, 0xFFC4,
    0xFFC5, 0xFFC6, 0xFFC7, 0xFFC8, 0xFFC9, 0xFFCA, 0xFFCB, 0xFFCC, 0xFFCD, 0xFFCE, 0xFFCF,
    0xFFD0, 0xFFD1, 0xFFD2, 0xFFD3, 0xFFD4, 0xFFD5, 0xFFD6, 0xFFD7, 0xFFD8, 0xFFD9, 0xFFDA,
    0xFFDB, 0xFFDC, 0xFFDD, 0xFFDE, 0xFFDF, 0xFFE0, 0xFF63, 0xFFFF, 0xFF50, 0xFF58, 0xFF57,
    0xFF55, 0xFF56, 0xFF61, 0xFF14, 0xFF13, 0xFF15, 0xFF6B,
};
static_assert(sizeof kFunctionKeys / sizeof kFunctionKeys[0] == 51);

constexpr uint32_t kFunctionCharBase = 0xF700;

uint32_t settingKeysym(const plat::EnumParameter& p, bool isRightOption) {
  plat::String v = p.getValueStr();
  return modifierKeysymFromName(v.get(), isRightOption);
}

}  // namespace

plat::EnumParameter leftOptKey("LeftOptKey", plat::LocDesc("qvutil_param_leftoptkey"),
                               "ExtendedChars", kModifierNames);
plat::EnumParameter rightOptKey("RightOptKey", plat::LocDesc("qvutil_param_rightoptkey"),
                                "ExtendedChars", kModifierNames);
plat::EnumParameter leftCmdKey("LeftCmdKey", plat::LocDesc("qvutil_param_leftcmdkey"), "Alt_L",
                               kModifierNames);
plat::EnumParameter rightCmdKey("RightCmdKey", plat::LocDesc("qvutil_param_rightcmdkey"), "Super_L",
                                kModifierNames);

uint32_t modifierKeysymFromName(const char* name, bool isRightOption) {
  if (!name) return 0;
  if (strcasecmp(name, "Alt_L") == 0) return 0xFFE9;
  if (strcasecmp(name, "Alt_R") == 0) return 0xFFEA;
  if (strcasecmp(name, "Super_L") == 0) return 0xFFEB;
  if (strcasecmp(name, "Super_R") == 0) return 0xFFEC;
  if (strcasecmp(name, "ExtendedChars") == 0) return isRightOption ? kModeSwitch : kIsoLevel3Shift;
  return 0;
}

uint32_t macModifierKeysym(uint32_t keyCode) {
  switch (keyCode) {
    case kKeyCodeLeftOpt:
      return settingKeysym(leftOptKey, false);
    case kKeyCodeRightOpt:
      return settingKeysym(rightOptKey, true);
    case kKeyCodeLeftCmd:
      return settingKeysym(leftCmdKey, false);
    case kKeyCodeRightCmd:
      return settingKeysym(rightCmdKey, false);
    default:
      break;
  }
  for (const auto& r : kKeyCodes)
    if (r.keyCode == keyCode) return r.keysym;
  return 0;
}

int32_t macKeyCodeForKeysym(uint32_t keysym) {
  for (const auto& r : kKeyCodes)
    if (r.keysym == keysym) return static_cast<int32_t>(r.keyCode);
  return -1;
}

bool isExtendedCharsKey(uint32_t keyCode) {
  uint32_t k = macModifierKeysym(keyCode);
  return k == kModeSwitch || k == kIsoLevel3Shift;
}

uint32_t keysymForSystemKey(int32_t keyType) {
  for (const auto& r : kSystemKeys)
    if (r.type == keyType) return r.keysym;
  return 0;
}

int32_t systemKeyForKeysym(uint32_t keysym) {
  for (const auto& r : kSystemKeys)
    if (r.keysym == keysym) return r.type;
  return -1;
}

int32_t auxKeyCode(uint32_t keysym) { return systemKeyForKeysym(keysym); }

bool isKeypadKeyCode(uint32_t keyCode) {
  for (uint32_t k : kKeypadKeyCodes)
    if (k == keyCode) return true;
  return false;
}

uint32_t keysymForMacChar(uint32_t code, uint32_t keyCode) {
  uint32_t keysym = rfb::ucsToKeysym(code);
  if (isKeypadKeyCode(keyCode)) {
    if (uint32_t alt = rfb::alternateKeysym(keysym)) keysym = alt;
  }
  return keysym;
}

uint32_t macCharForKeysym(uint32_t keysym) {
  if (uint32_t c = rfb::keysymToUcs(keysym)) return c;
  for (size_t i = 0; i < sizeof kFunctionKeys / sizeof kFunctionKeys[0]; i++)
    if (kFunctionKeys[i] == keysym) return kFunctionCharBase + static_cast<uint32_t>(i);
  return 0;
}

uint32_t modifierFlagForKeyCode(uint32_t keyCode) {
  for (const auto& r : kModifierFlags)
    if (r.keyCode == keyCode) return r.flag;
  return 0;
}

uint32_t macFlagsToKeyBits(uint32_t flags) {
  uint32_t bits = 0;
  if (flags & kModShift) bits |= rfb::kKeyDescShift;
  if (flags & kModCommand) bits |= rfb::kKeyDescCtrl;
  if (flags & kModOption) bits |= rfb::kKeyDescAlt;
  return bits;
}

uint32_t keyBitsToMacFlags(uint32_t bits) {
  uint32_t flags = 0;
  if (bits & rfb::kKeyDescShift) flags |= kModShift;
  if (bits & rfb::kKeyDescCtrl) flags |= kModCommand;
  if (bits & rfb::kKeyDescAlt) flags |= kModOption;
  return flags;
}

uint32_t lowerCaseChar(uint32_t code) {
  if (code < 128) return static_cast<uint32_t>(tolower(static_cast<int>(code)));
  // Kept for the life of the process.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  if (!loc || code > 0x10FFFF) return code;
  return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(code), loc));
}

}  // namespace qvutil
