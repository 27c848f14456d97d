#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "EngineWindow.h"
#include "GRef.h"
#include "zitherWrapper/multiWindow/MultiWindowManagerImpl.h"

namespace host {

// The sub-windows of a connection: each a GTK window with its own web view
// and the ready-made plug-ins. The close button reaches the interface
// through the window plug-in and closes the window through the
// multi-window manager on the next turn of the loop.
class SubWindows : public ztw::SubWindowFactory, private EngineWindow::Owner {
 public:
  explicit SubWindows(std::string preferencesPath);
  ~SubWindows() override;
  SubWindows(const SubWindows&) = delete;
  SubWindows& operator=(const SubWindows&) = delete;

  std::unique_ptr<ztw::Engine> makeWindow(int64_t id, ztw::Pair position, ztw::Pair size) override;

 private:
  void closeRequested(EngineWindow& window) override;
  static int onIdle(void* self);

  std::string preferencesPath_;
  std::set<int64_t> closing_;
  SourceId idle_;
};

}  // namespace host
