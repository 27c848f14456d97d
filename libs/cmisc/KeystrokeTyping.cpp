#include "cmisc/KeystrokeTyping.h"

#include "plat/ConfigParameter.h"
#include "vwr/CSession.h"

namespace cmisc {

bool keystrokesEnabled(vwr::CSession& session, const char* param) {
  switch (session.config().getIntParam(param)->getInt()) {
    case 1:
      return true;
    case 2:
      return session.inLogonDesktop();
    default:
      return false;
  }
}

void typeKeysyms(vwr::CSession& session, const std::vector<uint32_t>& keysyms) {
  for (uint32_t k : keysyms) {
    session.keyEvent(k, true);
    session.keyEvent(k, false);
  }
}

}  // namespace cmisc
