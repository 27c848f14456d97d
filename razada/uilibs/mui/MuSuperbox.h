#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mui/MuElement.h"

namespace mui {

class MuDialog;

// A single-line search field with a pop-up dialog right below it, which the
// owner fills (suggestions) and which typing shows. The pop-up hides on
// Escape, Tab and Return, on a click outside it, when a menu opens and when
// the application loses the activation.
class MuSuperbox : public MuElement {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    // True when the owner handled the key (an X keysym).
    virtual bool onKey(MuSuperbox* superbox, uint32_t keysym) = 0;
  };

  // What reached the process while the pop-up may be up, for outsideEvent.
  enum class Outside { kDeactivated, kButtonPress, kWheel, kOther };

  // Made through muSuperboxFactory and added to the parent; the pop-up is
  // popupHeight units high.
  static MuSuperbox* create(MuContainer* parent, const char* name, const char* label,
                            Callback* callback, int32_t popupHeight);

  MuSuperbox(MuContainer* parent, const char* name, const char* label, Callback* callback,
             int32_t popupHeight);
  ~MuSuperbox() override;

  const char* typeName() const override { return "superbox"; }
  plat::DString describe() override;
  bool runTestCommand(const char* command, const char* argument) override;
  // The dialog hands Return and Escape to the focused element first: they
  // go through handleKey, so a shown pop-up takes Escape from the dialog.
  bool handleActionKey(int32_t action, bool shift) override;

  // Places the pop-up below the field, as wide as it, and shows it; false
  // hides it.
  virtual void showPopup(bool shown);
  virtual std::string text() = 0;
  // No event.
  virtual void setText(const char* text) = 0;
  virtual void setPlaceholder(const char* text) {}
  // The field's rectangle in the element.
  virtual Rect textFieldRect() = 0;

  // A key typed in the field: the callback first, then Tab, Return and
  // Escape hide the pop-up (Escape is consumed when it was shown).
  bool handleKey(uint32_t keysym);
  // An event outside the pop-up's window while it is shown: true swallows
  // it. Clicks and deactivation hide the pop-up, wheel events only vanish.
  bool outsideEvent(Outside kind);
  // The text changed by the user: shows the pop-up, then event 0.
  void textChanged();

  MuDialog* popup() const { return popup_.get(); }
  bool popupShown();
  Callback* callback() const { return callback_; }
  // The pop-up's dialog name: the superbox's dialog name and element path,
  // dots made underscores.
  static std::string popupName(MuSuperbox* superbox);

 private:
  Callback* callback_;
  int32_t popupHeight_;
  std::unique_ptr<MuDialog> popup_;
};

using MuSuperboxFactory = std::unique_ptr<MuSuperbox> (*)(MuContainer* parent, const char* name,
                                                          const char* label,
                                                          MuSuperbox::Callback* callback,
                                                          int32_t popupHeight);
extern MuSuperboxFactory muSuperboxFactory;

// The superbox without a display: the text it is told or typed.
class MuSuperboxHeadless : public MuSuperbox {
 public:
  MuSuperboxHeadless(MuContainer* parent, const char* name, const char* label, Callback* callback,
                     int32_t popupHeight);

  std::string text() override { return text_; }
  void setText(const char* text) override { text_ = text ? text : ""; }
  void setPlaceholder(const char* text) override { placeholder_ = text ? text : ""; }
  Rect textFieldRect() override;

  // The user typed: the field holds text now.
  void userTyped(const char* text);
  const std::string& placeholder() const { return placeholder_; }

 private:
  std::string text_;
  std::string placeholder_;
};

}  // namespace mui
