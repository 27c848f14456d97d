/*
 * Connects security type objects to the number table and to the protocol object of versions 3 and
 * 4, and holds the type that needs no exchange.
 */
#include "rfb/Security.h"

#include "rfb/SConnection.h"
#include "rfb/SProtoV4Down.h"
#include "rfb/SecTypes.h"

namespace rfb {

Security::~Security() = default;
CSecTypeFactory::~CSecTypeFactory() = default;
SSecTypeFactory::~SSecTypeFactory() = default;

bool NumberedSecType::isEncrypted() const { return secTypeEncryptionBits(number_) != 0; }
int NumberedSecType::encryptionBits() const { return secTypeEncryptionBits(number_); }
plat::String NumberedSecType::getName() const { return secTypeName(number_); }
plat::String NumberedSecType::getLevelText() const { return secTypeLevelText(number_); }

// These accessors live here because the header only forward-declares SProtoV4Down, and using it
// needs the full class.
SConnection& SSecType::conn() const { return *proto_.sconn(); }
const qvauth::SConn& SSecType::authConn() const { return proto_; }
SSession* SSecType::session() const { return proto_.sconn()->session(); }
void SSecType::setSession(std::unique_ptr<SSession> session) {
  proto_.sconn()->setSession(std::move(session));
}
void SSecType::securityExchangeDone() { proto_.securityExchangeDone(); }

SSecTypeNone::SSecTypeNone(SProtoV4Down& proto, std::unique_ptr<SSession> session)
    : SSecType(1, proto), session_(std::move(session)) {}

SSecTypeNone::~SSecTypeNone() = default;

bool SSecTypeNone::processMsg() {
  // The session must be on the connection before the exchange is reported done. It is moved out,
  // so it can be handed over only once; nothing is read from the client.
  if (session_) setSession(std::move(session_));
  securityExchangeDone();
  return true;
}

}  // namespace rfb
