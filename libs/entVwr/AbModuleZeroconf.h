#pragma once

#include <memory>

#include "entVwr/AbModule.h"
#include "entVwr/ZitherDirectorySync.h"
#include "zeroconf/ZeroconfRecBrowser.h"

namespace zeroconf {

// The address book's "Local network" scope: made at start with
// _ZeroconfEnable, browsing while the main window has the focus.
class AbModuleZeroconf : public entVwr::AbModule, private ZeroconfRecBrowserCallback {
 public:
  explicit AbModuleZeroconf(entVwr::AbApp* app);
  ~AbModuleZeroconf() override;

  void start() override;
  void focusChanged(bool foreground) override;

  // Null before start.
  ZeroconfRecBrowser* browser() const { return browser_.get(); }

  static bool enabled();

 private:
  void recordsChanged() override;

  entVwr::ZitherDirectorySync sync_;
  std::unique_ptr<ZeroconfRecBrowser> browser_;
};

}  // namespace zeroconf
