#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mui/MuContainer.h"
#include "mui/Mui.h"

namespace ui {
class AppMenuBar;
}

namespace mui {

class MuButton;
class MuDialog;

// Answers Return (action 0) or Escape (1) before the default and cancel
// buttons do.
class ActionKeyCallback {
 public:
  virtual ~ActionKeyCallback() = default;
  virtual bool onActionKey(int32_t action, MuDialog* dialog) = 0;
};

// The top-level window and root of an element tree. Its children are docked
// as bands at the top or bottom or fill the body between them, inside the
// margin. The platform kinds (headless, GTK) make the window.
class MuDialog : public MuContainer {
 public:
  // Style flags.
  static constexpr uint32_t kFixedSize = 0x1;
  static constexpr uint32_t kNoHide = 0x2;
  static constexpr uint32_t kDisableClose = 0x4;
  static constexpr uint32_t kSheet = 0x8;
  static constexpr uint32_t kAppModal = 0x10;
  static constexpr uint32_t kChildWindow = 0x20;
  static constexpr uint32_t kFitHeight = 0x40;
  static constexpr uint32_t kFloating = 0x80;
  static constexpr uint32_t kBorderless = 0x100;
  static constexpr uint32_t kNoActivate = 0x400;
  static constexpr uint32_t kAbsFixedSize = 0x1000;
  static constexpr uint32_t kTransient = 0x2000;
  static constexpr uint32_t kAllSpaces = 0x4000;
  static constexpr uint32_t kNoFullScreen = 0x8000;

  // Docks.
  static constexpr uint32_t kBody = 0;
  static constexpr uint32_t kTop = 1;
  static constexpr uint32_t kBottom = 2;

  // Special entries.
  static constexpr int kDefaultButton = 0;
  static constexpr int kCancelButton = 1;
  static constexpr int kActionKey = 2;
  static constexpr int kClick = 3;
  static constexpr int kMove = 4;
  static constexpr int kClose = 5;
  static constexpr int kSpecialCount = 6;

  // Modifier bits the key hook receives with the keysym.
  static constexpr uint32_t kKeyShift = 0x2000000;
  static constexpr uint32_t kKeyCommand = 0x4000000;
  static constexpr uint32_t kKeyOption = 0x8000000;

  class ClickCallback {
   public:
    virtual ~ClickCallback() = default;
    virtual bool onClick(MuDialog* dialog) = 0;
  };
  class MoveCallback {
   public:
    virtual ~MoveCallback() = default;
    virtual bool canMove(MuDialog* dialog, MuElement* element, Point point) = 0;
  };
  class CloseCallback {
   public:
    virtual ~CloseCallback() = default;
    // False refuses the close.
    virtual bool onClose(MuDialog* dialog) = 0;
  };
  class KeyHook {
   public:
    virtual ~KeyHook() = default;
    virtual void onKey(uint32_t keysymAndModifiers) = 0;
  };

  // Made hidden through muDialogFactory; owned by the caller.
  static std::unique_ptr<MuDialog> create(const char* name, const char* title, Size size,
                                          uint32_t flags, MuDialog* parentDialog,
                                          void* nativeParent);
  // The root of the element's tree.
  static MuElement* dialogOf(MuElement* element);

  MuDialog(const char* name, Size size, uint32_t flags, MuDialog* parentDialog, void* nativeParent);
  ~MuDialog() override;

  // Container.
  MuElement* childAt(int32_t index) override;
  int32_t childCount() override { return int32_t(panels_.size()); }
  void addChild(std::unique_ptr<MuElement> element) override;
  void removeChild(MuElement* element) override;
  void deleteChildren() override;
  void layoutChildren() override;
  void layout() override;
  void relayout() override { layout(); }
  void setPosition(Point pos) override;
  Point screenPosition() override { return position(); }
  const char* typeName() const override { return "dialog"; }
  plat::DString describe() override;
  void focusChanged(MuElement* element) override {}

  virtual void setMinSize(Size size) {}
  virtual void* nativeWindow() { return nullptr; }
  virtual void setParentWindow(void* window) { parentWindow_ = window; }
  virtual void setSpecial(int index, void* entry);
  virtual void setTitle(const char* title) = 0;
  virtual Size windowSize() { return size(); }
  virtual Size screenSize() = 0;
  // The dialog's own menu bar, made on the first call; null where none.
  virtual ui::AppMenuBar* menuBar(void* actionCallback) { return nullptr; }
  virtual void copyToClipboard(const char* text) {}
  // No element keeps the keyboard's focus (the window still has it): a
  // toolkit that focuses the first control on showing a window is undone,
  // so Return or a space typed then answers nothing.
  virtual void clearFocus() {}

  void setDock(MuElement* element, uint32_t dock);
  // Asks the close callback; when it agrees, hides the dialog and sends
  // event 3. False when refused.
  bool close();
  // Return or Escape (after the action-key callback) activates the default
  // or cancel button; false when nothing took it.
  bool handleKey(uint32_t keysym);
  bool performAction(int32_t action);
  // A key press as the window saw it: the key hook, then Return and Escape
  // for the focused element and handleKey. True when consumed.
  bool keyDown(uint32_t keysym, uint32_t modifiers);

  MuButton* defaultButton() const { return static_cast<MuButton*>(specials_[kDefaultButton]); }
  MuButton* cancelButton() const { return static_cast<MuButton*>(specials_[kCancelButton]); }
  void* special(int index) const { return specials_[index]; }
  uint32_t dialogFlags() const { return flags_; }
  int32_t margin() const { return margin_; }
  void setMargin(int32_t margin) { margin_ = margin; }
  void* parentWindow() const { return parentWindow_; }
  bool positioned() const { return positioned_; }
  // Whether this dialog's application-modal loop runs.
  bool runningModal() const { return modal_ != nullptr; }

  KeyHook* keyHook = nullptr;

 protected:
  // The fit after layout: the height the panels ask for, or 0 for none.
  int32_t fittedHeight(int32_t width);
  // Runs a nested main loop until endModal (or the dialog's end). Answers
  // false when the dialog was destroyed meanwhile: touch nothing then.
  bool runModal();
  void endModal();

 private:
  struct Panel {
    std::unique_ptr<MuElement> element;
    uint32_t dock;
  };
  struct ModalRun;

  std::vector<Panel> panels_;
  uint32_t flags_;
  int32_t bodyHeight_;
  int32_t margin_;
  void* parentWindow_;
  bool positioned_ = false;
  void* specials_[kSpecialCount] = {};
  ModalRun* modal_ = nullptr;
  DialogRegistration registration_{this};
};

using MuDialogFactory = std::unique_ptr<MuDialog> (*)(const char* name, const char* title,
                                                      Size size, uint32_t flags,
                                                      MuDialog* parentDialog, void* nativeParent);
extern MuDialogFactory muDialogFactory;

// The dialog without a display: a window that keeps what it is told.
// Showing an application-modal one runs the nested loop all the same.
class MuDialogHeadless : public MuDialog {
 public:
  MuDialogHeadless(const char* name, const char* title, Size size, uint32_t flags,
                   MuDialog* parentDialog, void* nativeParent);
  ~MuDialogHeadless() override;

  void setShown(bool shown) override;
  void setTitle(const char* title) override { title_ = title ? title : ""; }
  Size screenSize() override { return {}; }
  void* nativeWindow() override { return this; }

  const std::string& title() const { return title_; }
  // The times it was brought forward while shown.
  int raises() const { return raises_; }

 private:
  std::string title_;
  int raises_ = 0;
};

}  // namespace mui
