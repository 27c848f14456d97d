#include "ReadyPlugins.h"

#include "orrin_window_manager/OrrinWindowManagerPlugin.h"
#include "os/Folders.h"
#include "plat/Exception.h"

namespace host {

ReadyPlugins::ReadyPlugins(ztw::PluginRegistry& registry, GtkWindow* parent,
                           const std::string& preferencesPath) {
  fileChooser_ = std::make_unique<FileChooserPlugin>(
      registry.registrarFor(FileChooserPlugin::kName).messenger(), parent);
  // The window manager comes second: the order is file chooser, window manager,
  // application folders, preferences, URL opener.
  orrin::OrrinWindowManagerPlugin::registerWith(
      registry.registrarFor(orrin::OrrinWindowManagerPlugin::kName));
  folders_ = std::make_unique<AppFoldersPlugin>(
      registry.registrarFor(AppFoldersPlugin::kName).messenger());
  preferences_ = std::make_unique<PreferencesPlugin>(
      registry.registrarFor(PreferencesPlugin::kName).messenger(), preferencesPath);
  urlOpener_ =
      std::make_unique<UrlOpenerPlugin>(registry.registrarFor(UrlOpenerPlugin::kName).messenger());
  clipboard_ =
      std::make_unique<ClipboardPlugin>(registry.registrarFor(ClipboardPlugin::kName).messenger());
}

ReadyPlugins::~ReadyPlugins() = default;

std::string ReadyPlugins::profilePreferencesPath() {
  const char* dir = os::getUserConfigDDir();
  if (!dir) throw plat::Exception("User configuration folder not set");
  return std::string(dir) + "/" + PreferencesPlugin::kFileName;
}

}  // namespace host
