#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/SecureString.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rdr/ByteReader.h"
#include "rfb/Connection.h"
#include "rfbsec/CSecTypeRA2Base.h"
#include "sso/Initiator.h"

namespace sso {

// The single-sign-on part of the security types, on the streams the RA2
// exchange left: the SSO version, the packages and the tokens of method 4
// in this framing (0xFFFF again the retry marker), and, when the server
// names no package, a user name and password typed by the user, sent as
// two wire strings of the connection. While the user is asked the
// connection is suspended; the server sends nothing meanwhile, so a byte
// found when the answer comes ends the connection.
class SsoTypeExchange : private qvauth::UserPasswdPromptCallback {
 public:
  static constexpr uint8_t kVersion = 1;
  static constexpr uint16_t kRetry = 0xFFFF;

  SsoTypeExchange(rfb::Connection& conn, InitiatorFactory* initiators,
                  qvauth::UserPasswdPrompt* prompt);
  ~SsoTypeExchange() override;
  SsoTypeExchange(const SsoTypeExchange&) = delete;
  SsoTypeExchange& operator=(const SsoTypeExchange&) = delete;

  // The exchange starts on these streams (not owned).
  void begin(rdr::InStream* in, rdr::OutStream* out);
  // Runs the current step once; false when it must wait for input or the
  // user. The input's checkpoint is set after each step that completes.
  bool step();
  bool done() const { return state_ == nullptr && started_; }

 private:
  using StateFn = bool (SsoTypeExchange::*)();

  void userPasswd(const char* user, const char* password) override;
  void cancelled() override;

  bool readVersion();
  bool readPackage();
  bool readTokenLength();
  bool readToken();
  bool askCredentials();
  bool waitForAnswer();
  bool sendCredentials();
  bool cancelledStep();
  bool finish();
  void writeToken(const plat::MBuf& token);
  void writeRetry();

  rfb::Connection& conn_;
  InitiatorFactory* initiators_;
  qvauth::UserPasswdPrompt* prompt_;
  rdr::InStream* in_ = nullptr;
  rdr::OutStream* out_ = nullptr;
  StateFn state_ = nullptr;
  bool started_ = false;
  rdr::ByteReader token_;
  std::unique_ptr<Initiator> initiator_;
  // Held only between the prompt's answer and their sending.
  plat::SecureString user_;
  plat::SecureString passwd_;
};

// Types 11, 12, 14, 131, 132 and 134: the RA2 exchange, then the
// single-sign-on part.
class CSecTypeSSO : public rfbsec::CSecTypeRA2Base {
 public:
  CSecTypeSSO(uint32_t number, rfb::CConnection& conn, rfb::SecVerifier* verifier,
              crypto::RsaPrivateKeyGetter* keySource, InitiatorFactory* initiators,
              qvauth::UserPasswdPrompt* prompt);
  ~CSecTypeSSO() override;

 private:
  void ra2Complete() override;
  bool typeStep() override;

  SsoTypeExchange exchange_;
};

// Makes the single-sign-on types of a session: its verifier, the viewer's
// RA2 key source, the process's initiators and the session's prompt, none
// owned.
class CSecTypeSSOFactory : public rfb::CSecTypeFactory {
 public:
  CSecTypeSSOFactory(InitiatorFactory* initiators, qvauth::UserPasswdPrompt* prompt,
                     rfb::SecVerifier* verifier, crypto::RsaPrivateKeyGetter* keySource)
      : initiators_(initiators), prompt_(prompt), verifier_(verifier), keySource_(keySource) {}

  // The families "SSO" (14, 134, 11, 131) and "SSOne" (12, 132).
  static std::vector<uint32_t> numbers();

  std::unique_ptr<rfb::CSecType> create(uint32_t number, rfb::CConnection& conn) override;

 private:
  InitiatorFactory* initiators_;
  qvauth::UserPasswdPrompt* prompt_;
  rfb::SecVerifier* verifier_;
  crypto::RsaPrivateKeyGetter* keySource_;
};

}  // namespace sso
