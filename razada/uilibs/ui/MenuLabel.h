#pragma once

#include <cstdint>
#include <string>

namespace ui {

// A menu text with "&" mnemonic marks ("&&" for an ampersand) in the forms
// the platform shows.
struct MenuLabel {
  // Without marks: "Save &As" is "Save As", "A && B" is "A & B".
  std::string plain;
  // GTK's mnemonic form: the first marked character follows "_", and every
  // "_" of the text is doubled ("Save _As").
  std::string underlined;
  // The first marked character in lower case; 0 when there is none.
  uint32_t mnemonic = 0;
};

// A null text gives the empty label.
MenuLabel menuLabel(const char* text);

}  // namespace ui
