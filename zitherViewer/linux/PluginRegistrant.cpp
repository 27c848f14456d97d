#include "PluginRegistrant.h"

#include "orrin_window_manager/OrrinWindowManagerPlugin.h"

namespace host {

void PluginRegistrant::registerWithRegistry(ztw::PluginRegistry& registry) {
  // In this order: file chooser, window manager, application folders,
  // preferences, URL opener.
  orrin::OrrinWindowManagerPlugin::registerWith(
      registry.registrarFor(orrin::OrrinWindowManagerPlugin::kName));
}

}  // namespace host
