/*
 * Runs the file chooser held in driver_ and turns its completion callback into the base class's
 * finished() call, with a path or null.
 */
#include "mui/gtk/MuFileDialogGtk.h"

#include <gtk/gtk.h>

#include <string>

#include "mui/MuDialog.h"

namespace mui {

namespace {

// A parent dialog takes precedence over the native window; with neither, the chooser gets no
// parent.
GtkWindow* parentWindow(MuDialog* parentDialog, void* nativeParent) {
  void* w = parentDialog ? parentDialog->nativeWindow() : nativeParent;
  return w ? GTK_WINDOW(w) : nullptr;
}

}  // namespace

MuFileDialogGtk::MuFileDialogGtk(Callback* callback, MuDialog* parentDialog, void* nativeParent)
    : MuFileDialog(callback), driver_(this, parentWindow(parentDialog, nativeParent)) {}

void MuFileDialogGtk::runPanel(const char* title, uint32_t options, const char* initialPath,
                               const char* types, bool savePanel) {
  driver_.run(title, options, initialPath, types, savePanel);
}

void MuFileDialogGtk::fileDlgDone(ui::FileDlg& dialog, bool cancelled) {
  // The local copy keeps the characters alive throughout finished().
  std::string path = cancelled ? std::string() : dialog.path();
  finished(path.empty() ? nullptr : path.c_str());
}

}  // namespace mui
