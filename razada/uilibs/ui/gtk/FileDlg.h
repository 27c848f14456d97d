#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileChooserNative GtkFileChooserNative;
typedef struct _GtkNativeDialog GtkNativeDialog;
typedef struct _GtkFileChooser GtkFileChooser;

namespace ui {

class FileDlg;

class FileDlgCallback {
 public:
  virtual ~FileDlgCallback() = default;
  virtual void fileDlgDone(FileDlg& dialog, bool cancelled) = 0;
};

// The types a panel allows, from text such as "txt, .log,txt": split at
// commas, blanks and a leading "." dropped, each type once in its first
// place. Empty: every type.
std::vector<std::string> fileDlgTypes(const char* text);

// Adds to a chooser a filter of the types ("*.type" each), named by its
// patterns; nothing for no types.
void addTypeFilter(GtkFileChooser* chooser, const std::vector<std::string>& types);

// Where a panel opens for an initial path (normalised): an existing folder
// opens in itself with no name; any other path opens in its folder (none
// for a relative path: the chooser's default) with its last component as
// the name.
struct FileDlgStart {
  std::string folder;  // empty: the chooser's default
  std::string name;
};
FileDlgStart fileDlgStart(const char* path);

// Open and save panels on GtkFileChooserNative (GTK's own chooser, or the
// desktop's through its portal), modal on a parent window when there is
// one. A run returns at once; the end comes to the callback. One save panel
// is kept for runs in a row; a run cancels the panel before it without
// telling the callback, and the parent's title is restored at every end.
class FileDlg {
 public:
  static constexpr uint32_t kCreateDirs = 1;
  static constexpr uint32_t kChooseFiles = 2;  // open panels only
  static constexpr uint32_t kChooseDirs = 4;   // open panels only
  static constexpr uint32_t kMultiple = 8;     // open panels only

  FileDlg(FileDlgCallback* callback, GtkWindow* parent);
  ~FileDlg();
  FileDlg(const FileDlg&) = delete;
  FileDlg& operator=(const FileDlg&) = delete;

  // title, initialPath and types may be null.
  void run(const char* title, uint32_t options, const char* initialPath, const char* types,
           bool save);
  void setOptions(uint32_t options);
  void show();
  // Ends a showing panel without telling the callback.
  void cancel();

  bool isSave() const { return panel_ && !open_; }
  bool isShowing() const { return showing_; }
  GtkNativeDialog* panel() const;
  // Panels made so far: a kept one is not counted again.
  int panelsMade() const { return made_; }
  // The chosen path (the first when several), empty when none.
  std::string path() const;
  std::vector<std::string> paths() const;

 private:
  static void onResponse(GtkNativeDialog* dialog, int response, FileDlg* self);
  void restoreTitle();

  FileDlgCallback* callback_;
  GtkWindow* parent_;  // a weak pointer: null once the window goes
  GtkFileChooserNative* panel_ = nullptr;
  bool open_ = false;
  bool showing_ = false;
  int made_ = 0;
  bool titleSaved_ = false;
  std::string savedTitle_;
};

}  // namespace ui
