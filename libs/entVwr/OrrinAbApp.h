#pragma once

#include <memory>

#include "entVwr/AbApp.h"

namespace ztw {
class UiChannelHelper;
}

namespace entVwr {

class OrrinGetMasterPassword;

// The address-book application of the main window: its channel pair with
// the interface, on which the page asks for connections ("deviceConnect"
// for a record of the device list, "hostStringConnect" for a typed address)
// and is told to come forward ("fg") or to list the devices again
// ("reloadDeviceList"). Starting it makes the modules and starts them.
// The master-password prompt joins it with the saved passwords; until then
// nothing asks for the master password.
class OrrinAbApp : public AbApp {
 public:
  static constexpr const char* kAppChannel = "com.tessaly.connect/abAppCh";
  static constexpr const char* kAppCbChannel = "com.tessaly.connect/abAppChCb";

  explicit OrrinAbApp(Options options);
  ~OrrinAbApp() override;

  void browsedRecsChanged() override;
  void toFront() override;
  void userRecsChanged() override;

 private:
  void send(const char* method);

  std::unique_ptr<ztw::UiChannelHelper> channels_;
  // Asks the page for the master password when a saved one is locked.
  std::unique_ptr<OrrinGetMasterPassword> masterPrompt_;
};

}  // namespace entVwr
