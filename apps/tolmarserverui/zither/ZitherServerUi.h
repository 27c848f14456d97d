#pragma once

#include "suiBridge/TrayIconMenu.h"

// Starts the desktop application `qtmconnect` for the status menu's
// "Open...": found beside this program, else in the install folder, and
// started without a pipe; it finds this process on the "ServerUiBridge"
// pipes by itself.
class ZitherServerUi : public suiBridge::LaunchAppCallback {
 public:
  static constexpr const char* kAppProgram = "qtmconnect";
  void launchApp() override;
};
