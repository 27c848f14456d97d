/*
 * Ties the toolkit's file dialog to a chooser it owns, which reports back through a privately
 * inherited callback.
 */
#pragma once

#include "mui/MuFileDialog.h"
#include "ui/gtk/FileDlg.h"

namespace mui {

// The file dialog over GTK's file chooser (ui::FileDlg).
class MuFileDialogGtk : public MuFileDialog, private ui::FileDlgCallback {
 public:
  MuFileDialogGtk(Callback* callback, MuDialog* parentDialog, void* nativeParent);

  ui::FileDlg& driver() { return driver_; }

 protected:
  void runPanel(const char* title, uint32_t options, const char* initialPath, const char* types,
                bool savePanel) override;

 private:
  void fileDlgDone(ui::FileDlg& dialog, bool cancelled) override;

  // Given this object as its callback on construction, and destroyed along with it.
  ui::FileDlg driver_;
};

}  // namespace mui
