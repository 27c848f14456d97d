// Calls from the pages of several windows to the multi-window manager:
// every call is answered exactly once, whatever it holds, and the manager's
// books stay consistent (no window twice, the main window always there).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TinyEngine.h"
#include "zitherWrapper/ZitherWrapperImpl.h"
#include "zitherWrapper/multiWindow/MultiWindowManagerImpl.h"

namespace {

class TinyFactory : public ztw::SubWindowFactory {
 public:
  std::unique_ptr<ztw::Engine> makeWindow(int64_t id, ztw::Pair, ztw::Pair) override {
    auto e = std::make_unique<qtmfuzz::TinyEngine>();
    engines[id] = e.get();
    return e;
  }
  std::map<int64_t, qtmfuzz::TinyEngine*> engines;
};

}  // namespace

// Input: pieces of [window selector, channel selector, length, message bytes].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qtmfuzz::TinyEngine main;
  ztw::ZitherWrapperImpl wrapper(&main, &main);
  TinyFactory factory;
  ztw::MultiWindowManagerImpl manager(wrapper, factory);
  // Two windows to talk to besides the main one.
  manager.createWindow(plat::String("connectedViewerSubWindow"), ztw::Pair{0, 0}, ztw::Pair{1, 1});
  manager.createWindow(plat::String("connectedViewerSubWindow"), ztw::Pair{0, 0}, ztw::Pair{1, 1});
  const char* channels[] = {ztw::MultiWindowManager::kManagerChannel,
                            ztw::MultiWindowManager::kCreationChannel};
  size_t at = 0;
  while (at + 3 <= size) {
    int64_t window = data[at] % 3;
    const char* channel = channels[data[at + 1] % 2];
    size_t length = data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    qtmfuzz::TinyEngine* engine = window == 0 ? &main : nullptr;
    if (window != 0 && manager.holds(window)) engine = factory.engines[window];
    if (engine && !engine->deliver(channel, data + at, length)) std::abort();
    at += length;
  }
  std::vector<int64_t> ids = manager.getWindowIds();
  if (ids.empty() || ids.front() != 0) std::abort();
  for (size_t i = 1; i < ids.size(); i++)
    if (ids[i] <= ids[i - 1]) std::abort();
  return 0;
}
