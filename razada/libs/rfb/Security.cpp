#include "rfb/Security.h"

#include "rfb/SecTypes.h"

namespace rfb {

Security::~Security() = default;
CSecTypeFactory::~CSecTypeFactory() = default;

bool CSecType::isEncrypted() const { return secTypeEncryptionBits(number_) != 0; }
int CSecType::encryptionBits() const { return secTypeEncryptionBits(number_); }
plat::String CSecType::getName() const { return secTypeName(number_); }
plat::String CSecType::getLevelText() const { return secTypeLevelText(number_); }

}  // namespace rfb
