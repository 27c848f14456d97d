#pragma once

#include "loc/Catalogue.h"

namespace ui {

// The native interface layer's texts (buttons, menu titles, file dialogs)
// in five languages; only the first call adds them.
void registerMessages();
const loc::Catalogue& catalogue();

// The application menu bar's texts ("%S" is the application's name).
void registerAppMenuBarMessages();
const loc::Catalogue& appMenuBarCatalogue();

}  // namespace ui
