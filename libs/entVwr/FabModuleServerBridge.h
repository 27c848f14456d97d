#pragma once

#include <memory>

#include "entVwr/AbModule.h"

namespace zitherSui {
class ZitherServerBridge;
}

namespace entVwr {

// The local server's bridge (zitherSui::ZitherServerBridge) for the life
// of the address book's modules: the link to the server's status-menu
// process and the interface's "serverUi" channels.
class FabModuleServerBridge : public AbModule {
 public:
  explicit FabModuleServerBridge(AbApp* app);
  ~FabModuleServerBridge() override;

  zitherSui::ZitherServerBridge* bridge() const { return bridge_.get(); }

 private:
  std::unique_ptr<zitherSui::ZitherServerBridge> bridge_;
};

}  // namespace entVwr
