#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessEngine.h"
#include "zitherWrapper/ZitherWrapperImpl.h"
#include "zitherWrapper/multiWindow/MultiWindowManagerImpl.h"

namespace ztw::test {

// Sub-windows as headless engines. The factory keeps a pointer to each
// engine it made, which stays valid while the manager holds it or keeps it
// retired (call reap() to let retired ones go).
class HeadlessWindowFactory : public SubWindowFactory {
 public:
  struct Made {
    HeadlessEngine* engine;
    Pair position;
    Pair size;
  };

  std::unique_ptr<Engine> makeWindow(int64_t id, Pair position, Pair size) override;

  std::map<int64_t, Made> made;
};

// A process's interface as native tests see it: the main window's engine,
// the wrapper and the multi-window manager, with sub-windows made headless.
struct HeadlessWindows {
  HeadlessWindows();
  ~HeadlessWindows();

  // The engine of a window (0: the main one); null when never made.
  HeadlessEngine* engine(int64_t id);
  // The interface of the window announces itself, as a started sub-window does.
  HeadlessEngine::Delivery announce(int64_t id);
  // The calls a window's interface received on a channel: method name and
  // argument of each, oldest first.
  std::vector<std::pair<std::string, DataTypesVariant>> received(int64_t id,
                                                                 const std::string& channel);
  void clearSent();

  HeadlessEngine main;
  ZitherWrapperImpl wrapper{&main, &main};
  HeadlessWindowFactory factory;
  MultiWindowManagerImpl manager{wrapper, factory};
};

}  // namespace ztw::test
