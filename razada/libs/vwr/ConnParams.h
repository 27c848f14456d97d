#pragma once

#include "plat/String.h"

namespace plat {
class Configuration;
class StringParameter;
}  // namespace plat

namespace vwr {

// Registers, owned by the configuration, the connection parameters that the
// viewer session itself owns (a session's "Connection" configuration):
//
//   Quality              enum Auto|High|Medium|Low|Custom, Auto
//   Encryption           enum Server|AlwaysMaximum|AlwaysOn|PreferOn|PreferOff,
//                        Server (the server's choice)
//   Scaling              text, "FitAutoAspect"
//   ScalingMonitors      text, "" (see ScalingParams)
//   SendPointerEvents, SendKeyEvents, ClientCutText, ServerCutText
//                        bool, true
//   SendVolumeKeys, SendMediaKeys  bool, false (the local keys stay local)
//   SendSpecialKeys      bool, true
//   UserName             text, "" ("$USER" and "$$" expanded, see UserNameParam)
//   VerifyId             int 0..5, 2: 0 accepts any identity silently, 1 to 4
//                        ask when the check is not plainly good, 5 always asks
//   IdHash               text, "": the identity signature expected
//   WarnUnencrypted      bool, true
//   ProtocolVersion      text, "" (the newest)
//   KeepAliveInterval    int seconds >= 0, 60
//   KeepAliveResponseTimeout  int seconds >= 0, 0
//   ClipboardKeystrokesEnable  int 0..2, 2
//   _MaxClipboardKeystrokesPasteSize  int >= 0, 128
//   PasswordKeystrokesEnable   int 0..2, 2
//   PasswordKeystrokesTime     int seconds >= 0, 30
//   BumpScrollSpeed      int 1..100, 10
//   UpdateScreenshot     bool, true
//   EnableChat           bool, true
//   DynamicResolution    bool, false
//
// Parameters of other owners (proxy, audio, file sharing, single sign-on,
// recording) are registered by those owners. None of these holds a secret.
void registerConnParams(plat::Configuration& config);

// The "UserName" parameter of a configuration. Reading expands "$USER" to
// the login name and "$$" to "$"; writing doubles every "$" so the text
// reads back as written, and writes nothing when the expanded value is the
// text already (so a value from a higher or equal setting is not copied).
class UserNameParam {
 public:
  // Throws plat::Exception when the configuration has no "UserName".
  explicit UserNameParam(plat::Configuration& config);

  plat::String get() const;
  int getPriority() const;
  // False when the configuration refused the value.
  bool set(const char* text, int priority);

 private:
  plat::StringParameter* param_;
};

}  // namespace vwr
