#include "ReadyPlugins.h"

#include "os/Folders.h"
#include "plat/Exception.h"

namespace host {

ReadyPlugins::ReadyPlugins(ztw::PluginRegistry& registry, GtkWindow* parent,
                           const std::string& preferencesPath) {
  fileChooser_ = std::make_unique<FileChooserPlugin>(
      registry.registrarFor(FileChooserPlugin::kName).messenger(), parent);
  folders_ = std::make_unique<AppFoldersPlugin>(
      registry.registrarFor(AppFoldersPlugin::kName).messenger());
  preferences_ = std::make_unique<PreferencesPlugin>(
      registry.registrarFor(PreferencesPlugin::kName).messenger(), preferencesPath);
  urlOpener_ =
      std::make_unique<UrlOpenerPlugin>(registry.registrarFor(UrlOpenerPlugin::kName).messenger());
}

ReadyPlugins::~ReadyPlugins() = default;

std::string ReadyPlugins::profilePreferencesPath() {
  const char* dir = os::getUserConfigDDir();
  if (!dir) throw plat::Exception("User configuration folder not set");
  return std::string(dir) + "/" + PreferencesPlugin::kFileName;
}

}  // namespace host
