#pragma once

#include <cstdint>
#include <memory>

#include "mui/MuObserver.h"
#include "plat/Markup.h"

namespace mui {

class MuButtonBar;
class MuDialog;
class MuImage;
class MuText;

// A small standard dialog: an optional status icon, a message, an optional
// detail text and a row of standard buttons; show answers whether the user
// confirmed. The kind's bits 0-3 choose the buttons (0 OK, 1 OK and Cancel,
// 4 Yes and No), bits 4-7 the icon, bits 8-11 a negative default.
class MuMessageBox : private MuObserver {
 public:
  // Marks a message that is outside text (a server's reason, a file name):
  // it is shown literally, never taken as markup.
  struct PlainText {};

  // Without detail text the message is markup: links and styles in it take
  // effect, so it must be the program's own.
  MuMessageBox(MuDialog* parentDialog, const char* messageMarkup, uint32_t kind, const char* title,
               const char* detail, bool modal, void* nativeParent);
  MuMessageBox(PlainText, MuDialog* parentDialog, const char* message, uint32_t kind,
               const char* title, const char* detail, bool modal, void* nativeParent);
  ~MuMessageBox() override;
  MuMessageBox(const MuMessageBox&) = delete;
  MuMessageBox& operator=(const MuMessageBox&) = delete;

  // Shows (or hides) the dialog; a modal box returns once it is answered.
  // The answer: true for OK or Yes.
  bool show(bool shown);
  void setMessage(const char* markup);
  // Outside text, escaped.
  void setMessageText(const char* text);
  // Not owned; links of the message reach it.
  void setLinkCallback(plat::Markup::LinkCallback* callback);
  static const char* iconName(uint32_t kind);

  MuDialog* dialog() const { return dialog_.get(); }
  MuText* message() const { return message_; }
  MuButtonBar* buttonBar() const { return bar_.get(); }
  bool result() const { return result_; }

 private:
  MuMessageBox(MuDialog* parentDialog, const char* message, bool plainText, uint32_t kind,
               const char* title, const char* detail, bool modal, void* nativeParent);
  void onActivate(MuElement* source) override;
  void onDialogClosed(MuElement* dialog) override;

  std::unique_ptr<MuDialog> dialog_;
  MuText* message_ = nullptr;
  std::unique_ptr<MuButtonBar> bar_;
  bool result_ = false;
};

}  // namespace mui
