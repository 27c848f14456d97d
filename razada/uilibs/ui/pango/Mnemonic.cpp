/*
 * Converts "&" mnemonic marks, either stripping them to get the key or rewriting them for GTK.
 */
#include "ui/pango/Mnemonic.h"

#include <glib.h>

#include <string>

#include "plat/Markup.h"

namespace ui {

uint32_t mnemonicChar(char* label) {
  const uint32_t c = plat::stripMnemonic(label);
  return c ? g_unichar_tolower(c) : 0;
}

plat::String gtkMnemonicLabel(const char* label) {
  if (!label) return plat::String();
  std::string out;
  bool marked = false;
  // "&File_A && &B" becomes "_File__A & B": marks after the first, and one ending the label, are
  // dropped.
  for (const char* p = label; *p; ++p) {
    if (*p == '_') {
      out += "__";
    } else if (*p != '&') {
      out += *p;
    } else if (p[1] == '&') {
      out += '&';
      ++p;
    } else if (p[1] && !marked) {
      marked = true;
      out += '_';
    }
  }
  return plat::String(out.c_str());
}

}  // namespace ui
