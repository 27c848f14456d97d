#pragma once

#include <cstdint>

#include "plat/String.h"

namespace ui {

// Removes the "&" mnemonic marks from a label in place ("&&" stands for a
// literal "&") and answers the marked character in lower case, or 0.
uint32_t mnemonicChar(char* label);

// A label with "&" marks in GTK's form: the first mark becomes "_", "&&" a
// literal "&", and a literal "_" is doubled.
plat::String gtkMnemonicLabel(const char* label);

}  // namespace ui
