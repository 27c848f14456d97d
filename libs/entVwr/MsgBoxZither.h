#pragma once

#include <memory>

#include "cmisc/MsgBox.h"
#include "plat/String.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"

namespace entVwr {

// A message box in the main session window: "show" on
// "com.tessaly.viewer/msgBoxChannel", the answer as "msgBoxResult".
class MsgBoxZither : public cmisc::MsgBox {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/msgBoxChannel";

  // okText, cancelText: labels of the two buttons; null for the standard ones.
  MsgBoxZither(cmisc::MsgBoxCallback* callback, const char* text, uint32_t style,
               const char* title, const char* okText = nullptr, const char* cancelText = nullptr);
  ~MsgBoxZither() override;

  void show();

 private:
  cmisc::MsgBoxCallback* callback_;
  plat::String text_, title_;
  uint32_t style_;
  plat::String okText_, cancelText_;
  bool hasOk_, hasCancel_;
  std::unique_ptr<ztw::CallableChannel> callableChannel_;
  std::unique_ptr<ztw::CallbackChannel> callbackChannel_;
};

// Makes MsgBoxZither boxes: the process's message boxes go to the main
// session window.
class MsgBoxZitherFactory : public cmisc::MsgBoxFactory {
 protected:
  std::unique_ptr<cmisc::MsgBox> make(vwr::CSession* session, cmisc::MsgBoxCallback* callback,
                                      const char* text, uint32_t style,
                                      const char* title) override;
};

}  // namespace entVwr
