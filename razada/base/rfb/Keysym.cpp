#include "rfb/Keysym.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "plat/Utf8.h"

namespace rfb {

namespace {

constexpr keysymtable::Row kCharTable[] = {
#include "KeysymTable.inc"
};

// {variant, canonical}.
constexpr struct {
  uint32_t variant;
  uint32_t canonical;
} kAliases[] = {
    {0xFFE2, 0xFFE1}, {0xFFE4, 0xFFE3}, {0xFFE8, 0xFFE7}, {0xFFEA, 0xFFE9}, {0xFFEC, 0xFFEB},
    {0xFFEE, 0xFFED}, {0xFF7E, 0xFE03}, {0xFF80, 0x20},   {0xFF89, 0xFF09}, {0xFF8D, 0xFF0D},
    {0xFF91, 0xFFBE}, {0xFF92, 0xFFBF}, {0xFF93, 0xFFC0}, {0xFF94, 0xFFC1}, {0xFF95, 0xFF50},
    {0xFF96, 0xFF51}, {0xFF97, 0xFF52}, {0xFF98, 0xFF53}, {0xFF99, 0xFF54}, {0xFF9A, 0xFF55},
    {0xFF9B, 0xFF56}, {0xFF9C, 0xFF57}, {0xFF9D, 0xFF58}, {0xFF9E, 0xFF63}, {0xFF9F, 0xFFFF},
    {0xFFBD, 0x3D},   {0xFFAA, 0x2A},   {0xFFAB, 0x2B},   {0xFFAC, 0x2C},   {0xFFAD, 0x2D},
    {0xFFAE, 0x2E},   {0xFFAF, 0x2F},   {0xFFB0, 0x30},   {0xFFB1, 0x31},   {0xFFB2, 0x32},
    {0xFFB3, 0x33},   {0xFFB4, 0x34},   {0xFFB5, 0x35},   {0xFFB6, 0x36},   {0xFFB7, 0x37},
    {0xFFB8, 0x38},   {0xFFB9, 0x39},
};

static_assert(sizeof kCharTable / sizeof kCharTable[0] == 748);
static_assert(sizeof kAliases / sizeof kAliases[0] == 42);

struct Maps {
  std::map<uint32_t, uint32_t> ucsToSym, symToUcs, variantToCanonical, canonicalToVariant;

  Maps() {
    for (const auto& r : kCharTable) {
      ucsToSym.emplace(r.code, r.keysym);
      symToUcs.emplace(r.keysym, r.code);
    }
    for (const auto& a : kAliases) {
      variantToCanonical.emplace(a.variant, a.canonical);
      canonicalToVariant.emplace(a.canonical, a.variant);
    }
  }
};

// Built once, on first use, by whichever thread gets there first.
const Maps& maps() {
  static const Maps m;
  return m;
}

bool isLatin1Char(uint32_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF); }

bool isUnicodeKeysym(uint32_t keysym) { return (keysym & 0xFFE00000) == kKeysymUnicodeBase; }

uint32_t lookup(const std::map<uint32_t, uint32_t>& m, uint32_t key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

// One character at the cursor; -1 for a malformed sequence.
int32_t decodeOne(const char*& p, const char* end) {
  uint8_t lead = static_cast<uint8_t>(*p++);
  if (lead < 0x80) return lead;
  return plat::utf8Decode(lead, p, static_cast<size_t>(end - p) + 1);
}

}  // namespace

namespace keysymtable {
const Row* rows(int* count) {
  *count = static_cast<int>(sizeof kCharTable / sizeof kCharTable[0]);
  return kCharTable;
}
}  // namespace keysymtable

uint32_t ucsToKeysym(uint32_t code) {
  if (isLatin1Char(code)) return code;
  if (uint32_t k = lookup(maps().ucsToSym, code)) return k;
  if (code >= 0x100 && code <= 0x10FFFF) return kKeysymUnicodeBase + code;
  return 0;
}

uint32_t canonicalKeysym(uint32_t keysym) {
  if (isUnicodeKeysym(keysym)) keysym = ucsToKeysym(keysym & 0x1FFFFF);
  if (uint32_t c = lookup(maps().variantToCanonical, keysym)) return c;
  return keysym;
}

uint32_t keysymToUcs(uint32_t keysym) {
  if (keysym < 0x100) return isLatin1Char(keysym) ? keysym : 0;
  uint32_t c = canonicalKeysym(keysym);
  if (c < 0x100) return isLatin1Char(c) ? c : 0;
  if (isUnicodeKeysym(c)) return c & 0x1FFFFF;
  return lookup(maps().symToUcs, c);
}

uint32_t alternateKeysym(uint32_t keysym) {
  if (uint32_t c = lookup(maps().variantToCanonical, keysym)) return c;
  return lookup(maps().canonicalToVariant, keysym);
}

bool keysymIsModifier(uint32_t k) {
  return (k >= 0xFFE1 && k <= 0xFFEF) || k == 0xFF7E || k == 0xFF7F || (k >= 0xFE01 && k <= 0xFE0F);
}

bool keysymIsKeypad(uint32_t k) { return k >= 0xFF80 && k <= 0xFFBD; }

bool keysymTypesText(uint32_t k) {
  if (k == 0) return false;
  if (keysymIsKeypad(k)) {
    const uint32_t c = keysymToUcs(k);
    return c >= 0x20 && c != 0x7F;
  }
  // A dead key is the accent of the character that follows; the digraph
  // keys (ch) type two letters.
  if ((k >= 0xFE50 && k <= 0xFE6F) || (k >= 0xFE80 && k <= 0xFE93) || (k >= 0xFEA0 && k <= 0xFEA5))
    return true;
  return !(k >= 0xFE00 && k <= 0xFFFF) && !(k >= 0x1008FF00 && k <= 0x1008FFFF);
}

bool keysymIsVolumeKey(uint32_t k) { return k >= 0x1008FF11 && k <= 0x1008FF13; }

std::vector<uint32_t> utf8ToKeysyms(const char* text, const char* end, bool allowControls,
                                    bool skipUnconvertible) {
  std::vector<uint32_t> out;
  if (!text) return out;
  if (!end) end = text + strlen(text);
  const char* p = text;
  while (p < end) {
    int32_t c = decodeOne(p, end);
    if (c == 0) break;
    uint32_t k = c < 0 ? 0 : ucsToKeysym(static_cast<uint32_t>(c));
    if (k != 0 && (c >= 0x20 || allowControls)) {
      out.push_back(k);
    } else if (!skipUnconvertible) {
      out.clear();
      break;
    }
  }
  return out;
}

uint32_t keysymFromString(const char* text) {
  const char* end = text + strlen(text);
  if (text != end) {
    const char* p = text;
    int32_t c = decodeOne(p, end);
    if (p == end && c > 0) return ucsToKeysym(static_cast<uint32_t>(c));
  }
  if (text[0] == 'F') {
    int n = atoi(text + 1);
    if (n >= 1 && n <= 19) return 0xFFBD + static_cast<uint32_t>(n);
  }
  return 0;
}

const char* keyName(uint32_t keysym) {
  static const char* const kF[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                   "F7", "F8", "F9", "F10", "F11", "F12"};
  switch (keysym) {
    case 0xFF08:
      return "BkSp";
    case 0xFF09:
      return "Tab";
    case 0xFF0D:
      return "Enter";
    case 0xFF1B:
      return "Esc";
    case 0xFF50:
      return "Home";
    case 0xFF51:
      return "Left";
    case 0xFF52:
      return "Up";
    case 0xFF53:
      return "Right";
    case 0xFF54:
      return "Down";
    case 0xFF55:
      return "PgUp";
    case 0xFF56:
      return "PgDn";
    case 0xFF57:
      return "End";
    case 0xFF63:
      return "Ins";
    case 0xFFFF:
      return "Del";
    default:
      break;
  }
  if (keysym >= 0xFFBE && keysym <= 0xFFC9) return kF[keysym - 0xFFBE];
  return nullptr;
}

plat::DString describeKey(uint32_t code) {
  plat::DString out;
  if (code & kKeyDescCtrl) out.append("Ctrl+");
  if (code & kKeyDescShift) out.append("Shift+");
  if (code & kKeyDescAlt) out.append("Alt+");
  uint32_t keysym = code & kKeyDescKeysymMask;
  if (keysym == 0) return out;
  if (const char* name = keyName(keysym)) {
    out.append(name);
  } else if (uint32_t c = keysymToUcs(keysym)) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out.appendUnicode(c);
  } else {
    out.append("[Unknown key]");
  }
  return out;
}

bool ctrlDown(const std::set<uint32_t>& held) { return held.count(0xFFE3) || held.count(0xFFE4); }
bool shiftDown(const std::set<uint32_t>& held) { return held.count(0xFFE1) || held.count(0xFFE2); }
bool altDown(const std::set<uint32_t>& held) { return held.count(0xFFE9) || held.count(0xFFEA); }

}  // namespace rfb
