// Calls from the pages of several windows to the multi-window manager:
// every call is answered exactly once, whatever it holds, and the manager's
// books stay consistent (no window twice, the main window always there).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zitherWrapper/ZitherWrapperImpl.h"
#include "zitherWrapper/multiWindow/MultiWindowManagerImpl.h"

namespace {

class TinyEngine : public ztw::Engine,
                   public ztw::BinaryMessenger,
                   public ztw::TextureRegistry,
                   public ztw::PluginRegistry,
                   public ztw::PluginRegistrar {
 public:
  ztw::BinaryMessenger& messenger() override { return *this; }
  ztw::TextureRegistry& textureRegistry() override { return *this; }
  ztw::PluginRegistry& pluginRegistry() override { return *this; }
  bool run(const std::vector<plat::String>&) override { return running = true; }
  bool isRunning() const override { return running; }
  void shutdown() override {
    running = false;
    handlers.clear();
  }
  void send(const char*, const uint8_t*, size_t) override {}
  void setMessageHandler(const char* channel, ztw::MessageHandler h) override {
    if (h)
      handlers[channel] = std::move(h);
    else
      handlers.erase(channel);
  }
  int64_t registerTexture(ztw::EngineTexture*) override { return 1; }
  void markFrameAvailable(int64_t) override {}
  void unregisterTexture(int64_t) override {}
  bool hasPlugin(const char*) const override { return false; }
  ztw::PluginRegistrar& registrarFor(const char*) override { return *this; }
  ztw::TextureRegistry& textures() override { return *this; }

  // Delivers the message; false when it was not answered exactly once.
  bool deliver(const std::string& channel, const uint8_t* data, size_t size) {
    auto it = handlers.find(channel);
    if (it == handlers.end()) return true;
    ztw::MessageHandler h = it->second;
    int replies = 0;
    h(data, size, [&replies](const uint8_t*, size_t) { replies++; });
    return replies == 1;
  }

  bool running = false;
  std::map<std::string, ztw::MessageHandler> handlers;
};

class TinyFactory : public ztw::SubWindowFactory {
 public:
  std::unique_ptr<ztw::Engine> makeWindow(int64_t id, ztw::Pair, ztw::Pair) override {
    auto e = std::make_unique<TinyEngine>();
    engines[id] = e.get();
    return e;
  }
  std::map<int64_t, TinyEngine*> engines;
};

}  // namespace

// Input: pieces of [window selector, channel selector, length, message bytes].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TinyEngine main;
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
    TinyEngine* engine = window == 0 ? &main : nullptr;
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
