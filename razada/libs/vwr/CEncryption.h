#pragma once

#include "plat/String.h"

namespace vwr {

// The choices of the "Encryption" parameter: item i is its value i
// ("Server", "AlwaysMaximum", "AlwaysOn", "PreferOn", "PreferOff").
struct EncryptionChoice {
  const char* item;  // message identifier of the choice
  const char* tip;   // message identifier of its explanation
};

constexpr int kEncryptionChoiceCount = 5;
extern const EncryptionChoice encryptionChoices[kEncryptionChoiceCount];

// The tooltip of the choice: the header line, then one line per choice,
// indented by two spaces, each ended by a line feed.
plat::String encryptionTooltip();

}  // namespace vwr
