#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "plat/Timer.h"
#include "zitherWrapper/EngineSeam.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace ztw {

class ZitherWrapperImpl;

// Makes the native window of a sub-window with its engine; the GTK host
// makes real windows, tests headless engines.
class SubWindowFactory {
 public:
  virtual ~SubWindowFactory();
  // A window with that content rectangle, titled with the product name, its
  // plug-ins registered; its engine is not started yet. Deleting the engine
  // closes the window.
  virtual std::unique_ptr<Engine> makeWindow(int64_t id, Pair position, Pair size) = 0;
};

// The host's manager: each sub-window is a native window with its own
// engine, filed with the wrapper under its id.
class MultiWindowManagerImpl : public MultiWindowManager, private plat::Timer::Callback {
 public:
  static constexpr const char* kSubWindowEntryPoint = "connectedViewerSubWindow";

  // Installs itself, makes window 0's channels and focuses it. Both must
  // outlive the manager.
  MultiWindowManagerImpl(ZitherWrapperImpl& wrapper, SubWindowFactory& factory);
  // Closes every sub-window without telling the closed listeners.
  ~MultiWindowManagerImpl() override;

  int64_t createWindow(const plat::String& entryPoint, Pair position, Pair size) override;
  // A window it holds: the bookkeeping, then its engine is shut down and the
  // wrapper forgets it. The window itself goes on the next turn of the loop,
  // since the call may come from that window's own engine.
  void closeWindow(int64_t id) override;
  void closeAllWindows() override;
  Pair addExtraDecoration(int64_t id, Pair size) override;
  Pair getExtraDecorationSize(int64_t id) override;

  bool holds(int64_t id) const { return windows_.count(id) != 0; }
  Engine* engine(int64_t id) const;
  // Closed windows not yet let go.
  size_t retiredCount() const { return retired_.size(); }

 private:
  bool timerExpired(plat::Timer* timer) override;

  ZitherWrapperImpl& wrapper_;
  SubWindowFactory& factory_;
  std::unordered_map<int64_t, std::unique_ptr<Engine>> windows_;
  std::vector<std::unique_ptr<Engine>> retired_;
  plat::Timer reaper_{this};
};

}  // namespace ztw
