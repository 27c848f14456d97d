#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/String.h"
#include "qvauth/SAuth.h"
#include "rfb/SProto.h"
#include "rfb/Security.h"

namespace io {
class Io;
}

namespace rfb {

class SMsgWriter;

// The security-type phase of versions 3 and 4 on the server: the types are
// offered (or, at 3.3, chosen), the client's choice runs its exchange and
// the security result ends the phase.
class SProtoV4Down : public SProto, public qvauth::SConn {
 public:
  enum SecState : uint32_t { kNothingSent = 0, kOffered = 1, kSecDone = 2 };

  explicit SProtoV4Down(SConnection* conn);
  ~SProtoV4Down() override;

  void start() override;
  bool processSecurityMsg() override;
  bool processQueryingMsg() override;
  void authSucceeded() override;
  void writeConnFailed(const ConnClose& reason) override;
  Security* getSecurity() override { return secType_.get(); }
  void serialise(rdr::OutStream& out) override;
  void unserialise(rdr::InStream& in) override;
  void securityExchangeDone() override { secState_ = kSecDone; }

  // qvauth::SConn, the face its security types check credentials through.
  const std::vector<plat::String>& verifierNames() const override { return verifierNames_; }
  const plat::StringSet& ioProperties() const override;
  io::Io* io() const;
  uint32_t secState() const { return secState_; }

 protected:
  virtual void createMsgWriter() = 0;

 private:
  using SecStateFn = bool (SProtoV4Down::*)();

  bool processSecTypeChoice();
  bool processSecTypeMsg();
  void createSecType(uint32_t number);

  std::unique_ptr<SSecType> secType_;
  SecStateFn secStateFn_ = nullptr;
  SSecTypeFactory* factory_ = nullptr;
  std::vector<uint32_t> secTypes_;
  std::vector<plat::String> verifierNames_;
  uint32_t secState_ = kNothingSent;
};

}  // namespace rfb
