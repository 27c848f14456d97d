#pragma once

#include <memory>

namespace ztw {

class BinaryMessenger;
class TextureRegistry;

// A window's engine as channels and textures see it. The wrapper clears both
// pointers when it forgets the window, so anything made for that window goes
// nowhere afterwards instead of reaching an engine that is gone.
struct EngineLink {
  BinaryMessenger* messenger = nullptr;  // null: window forgotten
  TextureRegistry* textures = nullptr;   // null: window forgotten
};

using EngineLinkPtr = std::shared_ptr<EngineLink>;

}  // namespace ztw
