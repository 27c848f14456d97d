#include "zitherWrapper/EngineSeam.h"

namespace ztw {

BinaryMessenger::~BinaryMessenger() = default;
EngineTexture::~EngineTexture() = default;
TextureRegistry::~TextureRegistry() = default;
Plugin::~Plugin() = default;
PluginRegistrar::~PluginRegistrar() { dropPlugins(); }

void PluginRegistrar::dropPlugins() {
  while (!plugins_.empty()) plugins_.pop_back();
}
PluginRegistry::~PluginRegistry() = default;
Engine::~Engine() = default;

}  // namespace ztw
