#pragma once

#include <memory>

#include "qvutil/SecNums.h"
#include "rfb/CProto.h"
#include "rfb/ConnClose.h"
#include "rfb/Security.h"

namespace rfb {

// No security type that the server offers is acceptable here.
class NoMatchingSecTypes : public ConnClose {
 public:
  NoMatchingSecTypes();
  ~NoMatchingSecTypes() override;
};

// The security-type phase of protocol versions 3 and 4: the server lists
// its types, the client picks one, the type's object runs its exchange and
// the server ends the phase with a security result.
class CProtoV4Down : public CProto {
 public:
  explicit CProtoV4Down(CConnection* conn);
  ~CProtoV4Down() override;

  bool processSecurityMsg() override;
  bool serverOfferedSecType(uint32_t number) override { return serverTypes_.contains(number); }
  Security* getSecurity() override { return secType_.get(); }

  const qvutil::SecNums& clientTypes() const { return clientTypes_; }
  const qvutil::SecNums& serverTypes() const { return serverTypes_; }

 private:
  using SecStateFn = bool (CProtoV4Down::*)();

  bool processSecurityTypes();
  bool processSecTypeMsg();
  bool processSecurityResult();
  bool processConnFailed();

  std::unique_ptr<CSecType> secType_;
  SecStateFn secState_;
  CSecTypeFactory* factory_;
  qvutil::SecNums clientTypes_;
  qvutil::SecNums serverTypes_;
};

}  // namespace rfb
