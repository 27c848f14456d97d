/*
 * Starts file and folder panels, remembers which kind of run is under way and checks a save target
 * before the owner hears of it. saveFile and openFile store the kind and hand over to runPanel,
 * which the subclass supplies; when the panel ends, the subclass calls finished, and that makes
 * one call to the callback. The headless subclass only records the run, and answer plays the
 * user's part.
 */
#include "mui/MuFileDialog.h"

#include <unistd.h>

#include <cerrno>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/PathName.h"

namespace mui {

MuFileDialogFactory muFileDialogFactory = nullptr;

std::unique_ptr<MuFileDialog> MuFileDialog::create(Callback* callback, MuDialog* parentDialog,
                                                   void* nativeParent) {
  PLAT_ASSERT(muFileDialogFactory);
  return muFileDialogFactory(callback, parentDialog, nativeParent);
}

void MuFileDialog::saveFile(const char* title, const char* initialPath, const char* types,
                            const char*, bool forFile) {
  saveRun_ = true;
  forFile_ = forFile;
  runPanel(title, forFile ? kCreateDirs | kChooseFiles : kCreateDirs | kChooseDirs, initialPath,
           types, forFile);
}

void MuFileDialog::openFile(const char* title, const char* initialPath, const char* types,
                            const char*, bool forFile) {
  saveRun_ = false;
  forFile_ = forFile;
  runPanel(title, forFile ? kChooseFiles : kChooseDirs, initialPath, types, false);
}

std::string MuFileDialog::unwritableMessage(const char* path, bool forFile) {
  if (!path || !*path) return std::string();
  // A file to save: the file itself when it is there, else its folder.
  std::string target = path;
  // For a missing /a/new.txt the folder /a is tested, since creating a file needs write access
  // there.
  if (forFile && access(path, F_OK) != 0) target = plat::dirName(path).c_str();
  if (access(target.c_str(), W_OK) == 0) return std::string();
  loc::FmtArgs args(target.c_str());
  return plat::DString(plat::DString::LocFmt{}, LOC_RAW("mui_filedlg_notwritable_fmt"), args.head())
      .c_str();
}

void MuFileDialog::finished(const char* path) {
  // Only a save run with a path is checked; a cancel passes on as null.
  if (path && saveRun_) {
    std::string message = unwritableMessage(path, forFile_);
    if (!message.empty()) {
      callback_->fileDialogError(message.c_str());
      return;
    }
  }
  callback_->fileChosen(path);
}

void MuFileDialogHeadless::runPanel(const char* title, uint32_t options, const char* initialPath,
                                    const char* types, bool savePanel) {
  run_ = Run{title ? title : "", options, initialPath ? initialPath : "", types ? types : "",
             savePanel};
  ++runs_;
  showing_ = true;
}

bool MuFileDialogHeadless::answer(const char* path) {
  if (!showing_) return false;
  // Cleared before finished, so that a callback which starts another run leaves showing_ true.
  showing_ = false;
  finished(path);
  return true;
}

}  // namespace mui
