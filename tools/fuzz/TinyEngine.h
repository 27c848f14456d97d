#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zitherWrapper/EngineSeam.h"

namespace qtmfuzz {

// An interface engine that keeps only the callback channels' handlers:
// what native code sends goes nowhere, and deliver() hands a message "from
// the page" to its handler.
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

}  // namespace qtmfuzz
