#include "FileChooserPlugin.h"

#include <gtk/gtk.h>

#include <cstring>

#include "GRef.h"
#include "HostChannel.h"
#include "plat/Exception.h"

namespace host {

FileChooserPlugin::FileChooserPlugin(ztw::BinaryMessenger& messenger, GtkWindow* parent)
    : parent_(parent), channel_(makeHostChannel(kChannel, messenger)) {
  channel_->addHandler("getSavePath",
                       [this](const ztw::DataTypesVariant& args) { return choose(true, args); });
  channel_->addHandler("getDirectoryPath",
                       [this](const ztw::DataTypesVariant& args) { return choose(false, args); });
}

FileChooserPlugin::~FileChooserPlugin() = default;

ztw::DataTypesVariant FileChooserPlugin::choose(bool save, const ztw::DataTypesVariant& args) {
  // The panel's loop delivers further calls: one panel at a time.
  if (open_) throw plat::Exception("A file chooser is already open");
  plat::String title = stringArg(args, "title", true);
  plat::String accept = stringArg(args, "confirmButtonText", true);
  plat::String folder = stringArg(args, "initialDirectory", true);
  plat::String name = stringArg(args, "suggestedName", true);
  auto dialog = GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.length() ? title.c_str() : (save ? "Save" : "Choose a folder"), parent_,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      accept.length() ? accept.c_str() : nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (folder.length()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // The suggested name is a name only: the folder is the user's choice.
  if (save && name.length() && !std::strchr(name.c_str(), '/'))
    gtk_file_chooser_set_current_name(chooser, name.c_str());

  open_ = true;
  gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
  open_ = false;
  if (response != GTK_RESPONSE_ACCEPT) return ztw::DataTypesVariant();
  gchar* path = gtk_file_chooser_get_filename(chooser);
  ztw::DataTypesVariant result = path ? ztw::DataTypesVariant(path) : ztw::DataTypesVariant();
  g_free(path);
  return result;
}

}  // namespace host
