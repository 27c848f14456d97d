#pragma once

#include "zitherWrapper/EngineSeam.h"

namespace host {

// Registers the plug-ins of one engine, each with the registrar the engine
// gives for its name; called for every engine the host starts.
class PluginRegistrant {
 public:
  static void registerWithRegistry(ztw::PluginRegistry& registry);
};

}  // namespace host
