/*
 * Runs GTK's native file chooser for opening and saving, and reports the end of a run to a
 * callback. run() ends a panel still showing, makes or reuses the chooser, sets its title,
 * options, starting place and filters, and shows it. The end comes through onResponse, or through
 * cancel(), which tells nobody; both clear showing_ and put the parent's title back. The chooser
 * outlives the response, so the callback can still read path() and paths() from it.
 */
#include "ui/gtk/FileDlg.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>

#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "ui/Guarded.h"

namespace ui {

namespace {

plat::LogSrc fileLog("FileDlg");

// A path that stat cannot read counts as no folder, as does a file; a link to a folder counts as
// one.
bool isFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> fileDlgTypes(const char* text) {
  std::vector<std::string> types;
  if (!text) return types;
  std::string all(text);
  size_t at = 0;
  // The last part has no comma after it, so the end of the text stands in for one and the next
  // start passes the size. In "txt, .log,txt" (13 characters) the parts start at 0, 4 and 10, and
  // then 14 ends the loop; the result is "txt" and "log".
  while (at <= all.size()) {
    size_t comma = all.find(',', at);
    if (comma == std::string::npos) comma = all.size();
    std::string part = all.substr(at, comma - at);
    size_t b = part.find_first_not_of(" \t");
    size_t e = part.find_last_not_of(" \t");
    part = b == std::string::npos ? std::string() : part.substr(b, e - b + 1);
    // Only one leading dot goes: ".tar.gz" becomes "tar.gz".
    if (!part.empty() && part[0] == '.') part.erase(0, 1);
    if (!part.empty() && std::find(types.begin(), types.end(), part) == types.end())
      types.push_back(part);
    at = comma + 1;
  }
  return types;
}

void addTypeFilter(GtkFileChooser* chooser, const std::vector<std::string>& types) {
  if (types.empty()) return;
  // The chooser takes ownership of the floating filter.
  GtkFileFilter* filter = gtk_file_filter_new();
  std::string label;
  for (const std::string& t : types) {
    std::string pattern = "*." + t;
    gtk_file_filter_add_pattern(filter, pattern.c_str());
    // For "txt" and "log" the name reads "*.txt, *.log".
    label += (label.empty() ? "" : ", ") + pattern;
  }
  gtk_file_filter_set_name(filter, label.c_str());
  gtk_file_chooser_add_filter(chooser, filter);
}

FileDlgStart fileDlgStart(const char* path) {
  FileDlgStart start;
  if (!path || !*path) return start;
  std::string p = plat::normalisePath(path).c_str();
  if (isFolder(p)) {
    start.folder = p;
    return start;
  }
  // For a file "/a/b/new.txt" that need not exist, the folder is "/a/b" and the name "new.txt". A
  // bare "new.txt" leaves the folder empty.
  if (plat::isAbsolutePath(p.c_str())) start.folder = plat::dirName(p.c_str()).c_str();
  start.name = plat::baseName(p.c_str()).c_str();
  return start;
}

FileDlg::FileDlg(FileDlgCallback* callback, GtkWindow* parent)
    : callback_(callback), parent_(parent) {
  if (parent_) g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<void**>(&parent_));
}

FileDlg::~FileDlg() {
  // Goes first, so that a showing panel is hidden and the parent gets its title back while panel_
  // and parent_ are still usable.
  cancel();
  if (panel_) {
    // The signal carries a plain pointer to this object, so it must be cut even if something else
    // still holds the chooser.
    g_signal_handlers_disconnect_by_data(panel_, this);
    g_object_unref(panel_);
  }
  if (parent_) g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<void**>(&parent_));
}

GtkNativeDialog* FileDlg::panel() const { return panel_ ? GTK_NATIVE_DIALOG(panel_) : nullptr; }

void FileDlg::run(const char* title, uint32_t options, const char* initialPath, const char* types,
                  bool save) {
  cancel();
  // open_ is the opposite of save when the kept panel is of the wanted kind, so equal values mean
  // the kind has changed and a new chooser is needed.
  if (!panel_ || open_ == save) {
    if (panel_) {
      g_signal_handlers_disconnect_by_data(panel_, this);
      g_object_unref(panel_);
    }
    panel_ = gtk_file_chooser_native_new(
        nullptr, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    open_ = !save;
    ++made_;
    g_signal_connect(panel_, "response", G_CALLBACK(onResponse), this);
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel_);
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(panel_);
  gtk_native_dialog_set_title(dialog, title ? title : "");
  if (title && parent_) {
    // cancel() above has already put back the title of a run cut short, so the one saved here is
    // the window's own and not that run's.
    if (!titleSaved_) {
      const char* t = gtk_window_get_title(parent_);
      savedTitle_ = t ? t : "";
      titleSaved_ = true;
    }
    gtk_window_set_title(parent_, title);
  }
  setOptions(options);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (initialPath) {
    FileDlgStart start = fileDlgStart(initialPath);
    if (!start.folder.empty()) gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
    if (save) {
      // Set even when the name is empty, so that a reused panel does not keep the name of the run
      // before.
      gtk_file_chooser_set_current_name(chooser, start.name.c_str());
    } else if (!start.name.empty() && !start.folder.empty()) {
      // An open panel can select only a whole path, so a relative initial path selects nothing.
      std::string whole = start.folder + "/" + start.name;
      gtk_file_chooser_select_filename(chooser, whole.c_str());
    }
  }
  // A kept panel's filters go: the new run's types stand alone.
  GSList* old = gtk_file_chooser_list_filters(chooser);
  // GTK hands out a list of its own making, so filters can be removed while walking it. The
  // chooser owns the filters themselves; only the list is freed afterwards.
  for (GSList* f = old; f; f = f->next)
    gtk_file_chooser_remove_filter(chooser, GTK_FILE_FILTER(f->data));
  g_slist_free(old);
  std::vector<std::string> allowed = fileDlgTypes(types);
  if (!allowed.empty()) {
    addTypeFilter(chooser, allowed);
    // Other types may still be chosen, as the panel's own "All files".
    GtkFileFilter* any = gtk_file_filter_new();
    gtk_file_filter_add_pattern(any, "*");
    gtk_file_filter_set_name(any, "*");
    gtk_file_chooser_add_filter(chooser, any);
  }
  show();
}

void FileDlg::setOptions(uint32_t options) {
  if (!panel_) return;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel_);
  gtk_file_chooser_set_create_folders(chooser, (options & kCreateDirs) != 0);
  // The action and multiple selection are for open panels; changing the action here would turn a
  // save panel into an open one.
  if (!open_) return;
  // GTK's chooser picks either files or folders: folders win when both are asked.
  gtk_file_chooser_set_action(chooser, options & kChooseDirs ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                             : GTK_FILE_CHOOSER_ACTION_OPEN);
  gtk_file_chooser_set_select_multiple(chooser, (options & kMultiple) != 0);
}

void FileDlg::show() {
  if (!panel_) return;
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(panel_);
  // Set at each show, as the parent may have gone since the last one; parent_ is then null and the
  // panel is not modal.
  gtk_native_dialog_set_transient_for(dialog, parent_);
  gtk_native_dialog_set_modal(dialog, parent_ != nullptr);
  showing_ = true;
  gtk_native_dialog_show(dialog);
}

void FileDlg::cancel() {
  if (!panel_ || !showing_) return;
  // Cleared before hiding, so that onResponse would ignore a response arriving from here on.
  showing_ = false;
  // Hiding aborts the panel without a response: nothing to suppress.
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(panel_));
  restoreTitle();
}

void FileDlg::restoreTitle() {
  if (!titleSaved_) return;
  // The flag falls even when the parent has gone, so that the next run saves a title afresh.
  titleSaved_ = false;
  if (parent_) gtk_window_set_title(parent_, savedTitle_.c_str());
  savedTitle_.clear();
}

std::string FileDlg::path() const {
  std::vector<std::string> all = paths();
  return all.empty() ? std::string() : all.front();
}

std::vector<std::string> FileDlg::paths() const {
  std::vector<std::string> out;
  if (!panel_) return out;
  GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(panel_));
  for (GSList* n = names; n; n = n->next) out.emplace_back(static_cast<char*>(n->data));
  // Both the list and its strings belong to the caller.
  g_slist_free_full(names, g_free);
  return out;
}

void FileDlg::onResponse(GtkNativeDialog*, int response, FileDlg* self) {
  guarded(fileLog, "file panel response", [&] {
    if (!self->showing_) return;
    // The state and the title are settled before the callback, which may therefore start another
    // run on this dialog. Every response other than accept is reported as cancelled.
    self->showing_ = false;
    self->restoreTitle();
    if (self->callback_) self->callback_->fileDlgDone(*self, response != GTK_RESPONSE_ACCEPT);
  });
}

}  // namespace ui
