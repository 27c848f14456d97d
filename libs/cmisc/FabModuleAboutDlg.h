#pragma once

#include "entVwr/AbModule.h"

namespace cmisc {

// Sends the About text and title to the interface's About dialog.
void sendAboutToInterface();

// The address book's About module: once made, the main window's About
// dialog shows the product's own text. It keeps nothing. Defined here in
// full: its base is the address book's (entVwr), which makes it and links
// this library, so cmisc itself never needs entVwr.
class FabModuleAboutDlg : public entVwr::AbModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/aboutDlg";

  explicit FabModuleAboutDlg(entVwr::AbApp* app) : entVwr::AbModule(app) { sendAboutToInterface(); }
};

}  // namespace cmisc
