#pragma once

#include <memory>
#include <string>

#include "AppFoldersPlugin.h"
#include "ClipboardPlugin.h"
#include "FileChooserPlugin.h"
#include "PreferencesPlugin.h"
#include "UrlOpenerPlugin.h"

namespace host {

// The plug-ins of one window's engine (the ready-made ones and the window
// manager), each on its own channel of that window, registered under its name.
class ReadyPlugins {
 public:
  // preferencesPath: the JSON file of the preferences in the profile.
  ReadyPlugins(ztw::PluginRegistry& registry, GtkWindow* parent,
               const std::string& preferencesPath);
  ~ReadyPlugins();
  ReadyPlugins(const ReadyPlugins&) = delete;
  ReadyPlugins& operator=(const ReadyPlugins&) = delete;

  // The preferences file in the user's configuration folder.
  static std::string profilePreferencesPath();

 private:
  std::unique_ptr<FileChooserPlugin> fileChooser_;
  std::unique_ptr<AppFoldersPlugin> folders_;
  std::unique_ptr<PreferencesPlugin> preferences_;
  std::unique_ptr<UrlOpenerPlugin> urlOpener_;
  std::unique_ptr<ClipboardPlugin> clipboard_;
};

}  // namespace host
