#include "zitherWrapper/EngineSeam.h"

namespace ztw {

BinaryMessenger::~BinaryMessenger() = default;
EngineTexture::~EngineTexture() = default;
TextureRegistry::~TextureRegistry() = default;
PluginRegistrar::~PluginRegistrar() = default;
PluginRegistry::~PluginRegistry() = default;
Engine::~Engine() = default;

}  // namespace ztw
