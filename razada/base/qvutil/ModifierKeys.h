#pragma once

#include <cstdint>

#include "plat/ConfigParameter.h"

namespace qvutil {

// What the Option and Command keys of the keyboard send. On X the Option keys
// are the Alt keys (keycodes 64 and 108) and the Command keys the Super keys
// (133 and 134); each setting takes "Alt_L", "Alt_R", "Super_L", "Super_R"
// or "ExtendedChars" (the third-level shift, AltGr).
extern plat::EnumParameter leftOptKey;
extern plat::EnumParameter rightOptKey;
extern plat::EnumParameter leftCmdKey;
extern plat::EnumParameter rightCmdKey;

// X keycodes (evdev numbering) of the keys behind the settings.
constexpr uint32_t kKeyCodeLeftOpt = 64;
constexpr uint32_t kKeyCodeRightOpt = 108;
constexpr uint32_t kKeyCodeLeftCmd = 133;
constexpr uint32_t kKeyCodeRightCmd = 134;

// X modifier masks that stand for the platform's modifier flags.
constexpr uint32_t kModShift = 0x01;    // ShiftMask
constexpr uint32_t kModControl = 0x04;  // ControlMask
constexpr uint32_t kModOption = 0x08;   // Mod1Mask: Alt
constexpr uint32_t kModCommand = 0x40;  // Mod4Mask: Super

// Keysym of a key that produces no character: the setting's choice for the
// four keys above, else the fixed table of function, navigation and modifier
// keys; 0 when none.
uint32_t macModifierKeysym(uint32_t keyCode);
// A setting's value name as a keysym; "ExtendedChars" is Mode_switch for the
// right Option key and ISO_Level3_Shift otherwise; 0 for other names.
uint32_t modifierKeysymFromName(const char* name, bool isRightOption);
// The keycode of the first fixed-table row with the keysym, or -1.
int32_t macKeyCodeForKeysym(uint32_t keysym);
// True when the key is set to send the third-level shift.
bool isExtendedCharsKey(uint32_t keyCode);

// Media and hardware keys by system-defined key type (0-23), and back (-1).
uint32_t keysymForSystemKey(int32_t keyType);
int32_t systemKeyForKeysym(uint32_t keysym);
// The auxiliary-key code of a media or special keysym (the XF86 media keys
// and Help), -1 for other keysyms.
int32_t auxKeyCode(uint32_t keysym);

// Keysym for a character a key produced; keypad keys give keypad keysyms.
uint32_t keysymForMacChar(uint32_t code, uint32_t keyCode);
// The character for a keysym in menus and events: its Unicode character, or
// for function and navigation keys U+F700 + their place in the function-key
// list; 0 when none.
uint32_t macCharForKeysym(uint32_t keysym);
bool isKeypadKeyCode(uint32_t keyCode);

// The modifier mask of a modifier key, 0 for other keys.
uint32_t modifierFlagForKeyCode(uint32_t keyCode);
// Between modifier masks and the Shift, Ctrl (Command) and Alt (Option)
// bits of a key description code. Control has no bit.
uint32_t macFlagsToKeyBits(uint32_t flags);
uint32_t keyBitsToMacFlags(uint32_t bits);

// Lower-case form of a character (German rules above ASCII, else the
// C.UTF-8 rules when that locale is missing).
uint32_t lowerCaseChar(uint32_t code);

}  // namespace qvutil
