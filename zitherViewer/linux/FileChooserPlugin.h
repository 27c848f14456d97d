#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zitherWrapper/CallbackChannelImpl.h"

typedef struct _GtkWindow GtkWindow;

namespace host {

// Save and choose-folder panels for the interface, through the desktop's
// own chooser. The call waits in the panel's loop and answers the chosen
// path, or null when the user cancels. A save call may carry the text to
// write; it is written to the chosen path before the answer.
class FileChooserPlugin {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/file_chooser";
  static constexpr const char* kName = "FileChooserPlugin";

  // The panels are modal to parent, which outlives the plug-in.
  FileChooserPlugin(ztw::BinaryMessenger& messenger, GtkWindow* parent);
  ~FileChooserPlugin();
  FileChooserPlugin(const FileChooserPlugin&) = delete;
  FileChooserPlugin& operator=(const FileChooserPlugin&) = delete;

 private:
  static constexpr size_t kMaxExtensions = 64;

  ztw::DataTypesVariant choose(bool save, const ztw::DataTypesVariant& args);
  static std::vector<std::string> extensionArgs(const ztw::DataTypesVariant& args);
  static void writeWhole(const char* path, const plat::String& text);

  GtkWindow* parent_;
  bool open_ = false;
  std::unique_ptr<ztw::CallbackChannelImpl> channel_;
};

}  // namespace host
