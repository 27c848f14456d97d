#include "FileChooserPlugin.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HostChannel.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/TransactedFile.h"
#include "ui/Guarded.h"
#include "ui/gtk/FileDlg.h"

namespace host {

namespace {
plat::LogSrc vlog("FileChooserPlugin");
}

FileChooserPlugin::FileChooserPlugin(ztw::BinaryMessenger& messenger, GtkWindow* parent)
    : parent_(parent), channel_(makeHostChannel(kChannel, messenger)) {
  channel_->addDeferredHandler("getSavePath",
                               [this](const ztw::DataTypesVariant& args, ztw::DeferredReply r) {
                                 choose(true, args, std::move(r));
                               });
  channel_->addDeferredHandler("getDirectoryPath",
                               [this](const ztw::DataTypesVariant& args, ztw::DeferredReply r) {
                                 choose(false, args, std::move(r));
                               });
}

FileChooserPlugin::~FileChooserPlugin() {
  if (!panel_) return;
  // The window goes: so does its panel, whose response must not find us.
  std::unique_ptr<Panel> panel = std::move(panel_);
  panel->response.disconnect();
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(panel->dialog.get()));
  ui::guarded(vlog, "Answering a closed file chooser",
              [&panel] { panel->reply->success(ztw::DataTypesVariant()); });
}

void FileChooserPlugin::choose(bool save, const ztw::DataTypesVariant& args,
                               ztw::DeferredReply reply) {
  // One panel at a time.
  if (panel_) throw plat::Exception("A file chooser is already open");
  plat::String title = stringArg(args, "title", true);
  plat::String accept = stringArg(args, "confirmButtonText", true);
  plat::String folder = stringArg(args, "initialDirectory", true);
  plat::String name = stringArg(args, "suggestedName", true);
  const ztw::DataTypesVariant* content = save ? findArg(args, "content") : nullptr;
  if (content && !content->isNull() && content->kind() != ztw::DataTypesVariant::kString)
    throw plat::Exception("The argument content is not a string");
  if (content && content->isNull()) content = nullptr;
  std::vector<std::string> extensions = extensionArgs(args);
  auto panel = std::make_unique<Panel>();
  panel->dialog = GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.length() ? title.c_str() : (save ? "Save" : "Choose a folder"), parent_,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      accept.length() ? accept.c_str() : nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel->dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel->dialog.get()), TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (folder.length()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // The suggested name is a name only: the folder is the user's choice.
  if (save && name.length() && !std::strchr(name.c_str(), '/'))
    gtk_file_chooser_set_current_name(chooser, name.c_str());
  if (save) ui::addTypeFilter(chooser, extensions);
  if (content) panel->content = content->getString();
  panel->reply = std::move(reply);
  panel->response = SignalConnection(
      panel->dialog.get(), g_signal_connect(panel->dialog.get(), "response",
                                            G_CALLBACK(&FileChooserPlugin::onResponse), this));
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(panel->dialog.get());
  panel_ = std::move(panel);
  finished_.reset();
  gtk_native_dialog_show(dialog);
}

#ifdef QTM_TEST_BUILD
std::string FileChooserPlugin::panelState() {
  std::string state = "shown 0\n";
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || !gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
    GtkWidget* focus = gtk_window_get_focus(window);
    const bool entry = focus && GTK_IS_ENTRY(focus) && gtk_widget_has_focus(focus);
    const char* title = gtk_window_get_title(window);
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(window));
    state = std::string("shown 1\ntitle ") + (title ? title : "") + "\nactive " +
            (gtk_window_is_active(window) ? "1" : "0") + "\nentry " + (entry ? "1" : "0") +
            "\ntext " + (entry ? gtk_entry_get_text(GTK_ENTRY(focus)) : "") + "\nfolder " +
            (folder ? folder : "") + "\n";
    g_free(folder);
    break;
  }
  g_list_free(windows);
  return state;
}
#endif

void FileChooserPlugin::onResponse(GtkNativeDialog*, int response, void* self) {
  auto* plugin = static_cast<FileChooserPlugin*>(self);
  ui::guarded(vlog, "Answering the file chooser", [plugin, response] { plugin->answer(response); });
}

void FileChooserPlugin::answer(int response) {
  if (!panel_) return;
  std::unique_ptr<Panel> panel = std::move(panel_);
  panel->response.disconnect();
  finished_ = std::move(panel->dialog);
  const ztw::DeferredReply& reply = *panel->reply;
  if (response != GTK_RESPONSE_ACCEPT) {
    reply.success(ztw::DataTypesVariant());
    return;
  }
  gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(finished_.get()));
  ztw::DataTypesVariant result = path ? ztw::DataTypesVariant(path) : ztw::DataTypesVariant();
  g_free(path);
  // The content goes only to the path the user confirmed in this panel, so
  // the page never names a file to write.
  try {
    if (panel->content && !result.isNull()) writeWhole(result.getString().c_str(), *panel->content);
  } catch (const plat::Exception& e) {
    reply.error(e.msg());
    return;
  }
  reply.success(result);
}

std::vector<std::string> FileChooserPlugin::extensionArgs(const ztw::DataTypesVariant& args) {
  std::vector<std::string> out;
  const ztw::DataTypesVariant* list = findArg(args, "acceptedExtensions");
  if (!list || list->isNull()) return out;
  if (list->kind() != ztw::DataTypesVariant::kList)
    throw plat::Exception("The argument acceptedExtensions is not a list");
  if (list->getList().size() > kMaxExtensions)
    throw plat::Exception("The argument acceptedExtensions is too long");
  for (const ztw::DataTypesVariant& e : list->getList()) {
    if (e.kind() != ztw::DataTypesVariant::kString)
      throw plat::Exception("An accepted extension is not a string");
    std::string ext = e.getString().c_str();
    // A name part only: no separators or patterns of its own.
    if (ext.empty() || ext.size() > 32 || ext.find_first_of("/*?[]\\ ") != std::string::npos)
      throw plat::Exception("An accepted extension is not a plain name");
    out.push_back(ext);
  }
  return out;
}

void FileChooserPlugin::writeWhole(const char* path, const plat::String& text) {
  // Replaced in one rename: a failed write leaves any old file whole.
  plat::TransactedFile file(path, 0);
  size_t length = text.length();
  if (std::fwrite(text.c_str(), 1, length, file.get()) != length)
    throw plat::SystemException("Writing the chosen file", errno);
  file.commit();
}

}  // namespace host
