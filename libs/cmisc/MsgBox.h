#pragma once

#include <cstdint>
#include <memory>

namespace vwr {
class CSession;
}

namespace cmisc {

class MsgBox;

// Where a message box sends its answer.
class MsgBoxCallback {
 public:
  virtual ~MsgBoxCallback();
  // yes: the first button (Yes or OK) was pressed.
  virtual void questionAnswered(MsgBox* box, bool yes) = 0;
};

// One open message box; deleting it leaves it unanswered.
class MsgBox {
 public:
  // Styles in the Win32 numbering: buttons in the low bits, the icon in
  // 0xf0, the default button in 0xf00 (292: Yes and No, question, second).
  enum : uint32_t {
    kOk = 0x0,
    kOkCancel = 0x1,
    kYesNo = 0x4,
    kButtonMask = 0xf,
    kIconError = 0x10,
    kIconQuestion = 0x20,
    kIconWarning = 0x30,
    kIconInfo = 0x40,
    kIconMask = 0xf0,
    kDefaultSecond = 0x100,
  };
  virtual ~MsgBox();
};

// The process's maker of message boxes, installed by the interface side.
class MsgBoxFactory {
 public:
  virtual ~MsgBoxFactory();
  // Makes and shows the box; the caller owns it. Throws plat::Exception
  // "No message box factory" when none is installed.
  static std::unique_ptr<MsgBox> create(vwr::CSession* session, MsgBoxCallback* callback,
                                        const char* text, uint32_t style, const char* title);

  // A later installation replaces an earlier one.
  static void install(MsgBoxFactory* factory);
  static MsgBoxFactory* installed();

 protected:
  virtual std::unique_ptr<MsgBox> make(vwr::CSession* session, MsgBoxCallback* callback,
                                       const char* text, uint32_t style, const char* title) = 0;
};

}  // namespace cmisc
