#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mui {

class MuDialog;

// Asks the user for a file or folder to open or save in. Both runs return
// at once; the answer comes to the callback once per run. A run while
// another shows ends the other without an answer.
class MuFileDialog {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    // The chosen path; null when the user cancelled.
    virtual void fileChosen(const char* path) = 0;
    // The run ended in an error for the owner to show (instead of fileChosen).
    virtual void fileDialogError(const char* message) = 0;
  };

  // Panel options.
  static constexpr uint32_t kCreateDirs = 1;
  static constexpr uint32_t kChooseFiles = 2;
  static constexpr uint32_t kChooseDirs = 4;

  // Through muFileDialogFactory; the panel is modal on the parent dialog's
  // window, else on the native window, else on its own.
  static std::unique_ptr<MuFileDialog> create(Callback* callback, MuDialog* parentDialog,
                                              void* nativeParent);

  explicit MuFileDialog(Callback* callback) : callback_(callback) {}
  virtual ~MuFileDialog() = default;
  MuFileDialog(const MuFileDialog&) = delete;
  MuFileDialog& operator=(const MuFileDialog&) = delete;

  // forFile: a file to save (a save panel that may make folders); else a
  // folder to save into (an open panel for folders that may make them).
  // types: extensions separated by commas, with or without dots; the
  // description is not shown.
  void saveFile(const char* title, const char* initialPath, const char* types,
                const char* description, bool forFile);
  // forFile: an existing file; else a folder.
  void openFile(const char* title, const char* initialPath, const char* types,
                const char* description, bool forFile);

  // A save run may not end in a place the process cannot write; the
  // message says so for the owner. Empty: fine.
  static std::string unwritableMessage(const char* path, bool forFile);

 protected:
  // Shows the panel.
  virtual void runPanel(const char* title, uint32_t options, const char* initialPath,
                        const char* types, bool savePanel) = 0;
  // The panel ended: its path, or null when cancelled.
  void finished(const char* path);

 private:
  Callback* callback_;
  bool saveRun_ = false;
  bool forFile_ = false;
};

// Without a display: the runs are recorded and a test answers them.
class MuFileDialogHeadless : public MuFileDialog {
 public:
  struct Run {
    std::string title;
    uint32_t options = 0;
    std::string initialPath;
    std::string types;
    bool savePanel = false;
  };

  using MuFileDialog::MuFileDialog;

  bool showing() const { return showing_; }
  const Run& lastRun() const { return run_; }
  int runs() const { return runs_; }
  // The user's answer to the showing panel: a path, or null to cancel.
  // False when none shows.
  bool answer(const char* path);

 protected:
  void runPanel(const char* title, uint32_t options, const char* initialPath, const char* types,
                bool savePanel) override;

 private:
  Run run_;
  int runs_ = 0;
  bool showing_ = false;
};

using MuFileDialogFactory = std::unique_ptr<MuFileDialog> (*)(MuFileDialog::Callback* callback,
                                                              MuDialog* parentDialog,
                                                              void* nativeParent);
extern MuFileDialogFactory muFileDialogFactory;

}  // namespace mui
