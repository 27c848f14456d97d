#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "plat/DString.h"

namespace rfb {

// Keys travel as X keysyms: Latin-1 keysyms equal their code points, other
// characters have a legacy keysym from the table or the Unicode keysym
// 0x01000000 + code point.
constexpr uint32_t kKeysymUnicodeBase = 0x01000000;

// Bits of a key description code above the keysym (bits 0-24).
constexpr uint32_t kKeyDescKeysymMask = 0x01FFFFFF;
constexpr uint32_t kKeyDescShift = 0x02000000;
constexpr uint32_t kKeyDescCtrl = 0x04000000;
constexpr uint32_t kKeyDescAlt = 0x08000000;

// Keysym for a code point, 0 when none.
uint32_t ucsToKeysym(uint32_t code);
// Code point for a keysym, 0 when none.
uint32_t keysymToUcs(uint32_t keysym);
// The keysym with Unicode keysyms reduced to legacy ones where possible and
// keypad and right-hand variants reduced to their main key.
uint32_t canonicalKeysym(uint32_t keysym);
// The other member of the keysym's variant pair, 0 when it has none.
uint32_t alternateKeysym(uint32_t keysym);

bool keysymIsModifier(uint32_t keysym);
bool keysymIsKeypad(uint32_t keysym);
// A key that types text: what it spells (a password at a logon screen) must
// stay out of logs. Number-pad digits and signs and dead keys type text too.
bool keysymTypesText(uint32_t keysym);
bool keysymIsVolumeKey(uint32_t keysym);

// Keysyms of a UTF-8 text (end null: up to the NUL). Controls below 0x20 are
// kept only with allowControls; a character that is not kept is skipped with
// skipUnconvertible, and otherwise empties the whole result.
std::vector<uint32_t> utf8ToKeysyms(const char* text, const char* end, bool allowControls,
                                    bool skipUnconvertible);

// Keysym for a one-character text or a name "F1" to "F19", 0 when none.
uint32_t keysymFromString(const char* text);

// Short English name of a named key, or null.
const char* keyName(uint32_t keysym);

// Readable text of a key description code, such as "Ctrl+Shift+F5".
plat::DString describeKey(uint32_t code);

bool ctrlDown(const std::set<uint32_t>& held);
bool shiftDown(const std::set<uint32_t>& held);
bool altDown(const std::set<uint32_t>& held);

namespace keysymtable {
// The character table, for checks against other keysym sources.
struct Row {
  uint32_t keysym;
  uint32_t code;
};
const Row* rows(int* count);
}  // namespace keysymtable

}  // namespace rfb
