#pragma once

#include "mui/Mui.h"

namespace mui {

// The toolkit on GTK 3: units that give GTK's usual spacing at the default
// density (docs/dialog-toolkit.md).
class MuiGtk : public Mui {
 public:
  MuiGtk();
};

// Installs the GTK toolkit object (made once) and the GTK makers of every
// element kind; running it again changes nothing. Call it after gtk_init.
void installGtkFactories();

}  // namespace mui
