#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GRef.h"
#include "zitherWrapper/CallbackChannelImpl.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkNativeDialog GtkNativeDialog;
typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace host {

// Save and choose-folder panels for the interface, through the desktop's
// own chooser. A panel is shown without a loop of its own: the call is
// answered from the panel's response with the chosen path, or null when
// the user cancels. A save call may carry the text to write; it is written
// to the chosen path before the answer. When the plug-in goes (its window
// closes) an open panel goes with it and its call is answered as cancelled.
class FileChooserPlugin {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/file_chooser";
  static constexpr const char* kName = "FileChooserPlugin";

  // The panels are modal to parent, which outlives the plug-in.
  FileChooserPlugin(ztw::BinaryMessenger& messenger, GtkWindow* parent);
  ~FileChooserPlugin();
  FileChooserPlugin(const FileChooserPlugin&) = delete;
  FileChooserPlugin& operator=(const FileChooserPlugin&) = delete;

#ifdef QTM_TEST_BUILD
  // Test builds: the open panel of this process as a person sees it, for
  // the test link: "shown 0", or "shown 1" and lines "title", "active" (it
  // has the keyboard), "entry" (a text field has the focus), "text" (that
  // field's text) and "folder" (the folder it shows).
  static std::string panelState();
#endif

 private:
  static constexpr size_t kMaxExtensions = 64;

  // The open panel and the call it answers.
  struct Panel {
    GRef<GtkFileChooserNative> dialog;
    SignalConnection response;
    std::optional<plat::String> content;
    std::optional<ztw::DeferredReply> reply;
  };

  void choose(bool save, const ztw::DataTypesVariant& args, ztw::DeferredReply reply);
  // The panel's response ends its call.
  static void onResponse(GtkNativeDialog* dialog, int response, void* self);
  void answer(int response);
  static std::vector<std::string> extensionArgs(const ztw::DataTypesVariant& args);
  static void writeWhole(const char* path, const plat::String& text);

  GtkWindow* parent_;
  std::unique_ptr<Panel> panel_;  // null: none open
  // The last panel answered, let go only later: its response may still be
  // on the stack when it is answered.
  GRef<GtkFileChooserNative> finished_;
  std::unique_ptr<ztw::CallbackChannelImpl> channel_;
};

}  // namespace host
