#pragma once

#include <memory>

#include "cmisc/ClipboardKeystrokes.h"
#include "cmisc/PasswdKeystrokes.h"
#include "entVwr/ZitherFeatures.h"
#include "vwr/CModule.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"

namespace entVwr {

// Typing the local clipboard as keystrokes from the main session window:
// "enable" says whether it may be done now, "send" does it and answers
// whether it was allowed.
class CModuleZitherClipboardKeystrokes : public vwr::CModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/clipboardKeystrokesCh";

  explicit CModuleZitherClipboardKeystrokes(vwr::CSession* session);
  ~CModuleZitherClipboardKeystrokes() override;

  void sessionStarted() override;
  void logonDesktopChanged() override;

 private:
  void announce();

  cmisc::ClipboardKeystrokes typer_;
  std::unique_ptr<ztw::CallbackChannel> callbackCh_;
  std::unique_ptr<ztw::CallableChannel> callableCh_;
};

// Typing the session's password as keystrokes from the main session
// window, for PasswordKeystrokesTime seconds after the first connection.
class CModuleZitherPasswdKeystrokes : public vwr::CModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/passwdKeystrokesCh";

  explicit CModuleZitherPasswdKeystrokes(vwr::CSession* session);
  ~CModuleZitherPasswdKeystrokes() override;

  void sessionStarted() override;
  void logonDesktopChanged() override;

 private:
  void announce();

  cmisc::PasswdKeystrokes typer_;
  std::unique_ptr<ztw::CallbackChannel> callbackCh_;
  std::unique_ptr<ztw::CallableChannel> callableCh_;
};

// "ZitherClipboardKeystrokes" and "ZitherPasswdKeystrokes".
using CFeatureZitherClipboardKeystrokes = CFeatureZitherModule<CModuleZitherClipboardKeystrokes>;
using CFeatureZitherPasswdKeystrokes = CFeatureZitherModule<CModuleZitherPasswdKeystrokes>;

}  // namespace entVwr
