#pragma once

#include <memory>

#include "zitherWrapper/CallbackChannelImpl.h"

typedef struct _GtkWindow GtkWindow;

namespace host {

// Save and choose-folder panels for the interface, through the desktop's
// own chooser. The call waits in the panel's loop and answers the chosen
// path, or null when the user cancels.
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
  ztw::DataTypesVariant choose(bool save, const ztw::DataTypesVariant& args);

  GtkWindow* parent_;
  bool open_ = false;
  std::unique_ptr<ztw::CallbackChannelImpl> channel_;
};

}  // namespace host
