/*
 * Strips the mnemonic marks from a menu text and builds the plain form, the underlined form and
 * the lower-case mnemonic from the result.
 */
#include "ui/MenuLabel.h"

#include <unicode/uchar.h>

#include "plat/Markup.h"
#include "plat/String.h"

namespace ui {

MenuLabel menuLabel(const char* text) {
  MenuLabel label;
  if (!text) return label;
  plat::String plain(text);
  int position = -1;
  const uint32_t mark = plat::stripMnemonic(plain.buf(), &position);
  label.plain = plain.c_str();
  if (mark) label.mnemonic = static_cast<uint32_t>(u_tolower(static_cast<UChar32>(mark)));
  for (size_t i = 0; i < label.plain.size(); i++) {
    // The position counts in the stripped text: 5 for the "A" of "Save As".
    if (mark && static_cast<int>(i) == position) label.underlined += '_';
    if (label.plain[i] == '_') label.underlined += '_';
    label.underlined += label.plain[i];
  }
  return label;
}

}  // namespace ui
