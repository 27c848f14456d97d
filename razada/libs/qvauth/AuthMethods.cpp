#include "qvauth/AuthMethods.h"

#include "plat/DString.h"

namespace qvauth {

plat::String authMethodName(uint32_t method) {
  switch (method) {
    case authMethodUserPasswd:
      return plat::String("UserPasswd");
    case authMethodInteractiveText:
      return plat::String("InteractiveText");
    case authMethodPublicKey:
      return plat::String("PublicKey");
    case authMethodSingleSignOn:
      return plat::String("SingleSignOn");
    case authMethodPeerToken:
      return plat::String("PeerToken");
    default:
      return plat::strFormat("[unknown authMethod %d]", static_cast<int>(method));
  }
}

}  // namespace qvauth
