#include "ServeOffer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qvauth/AuthMethods.h"
#include "qvauth/SAuthFlows.h"
#include "rfb/CipherSuites.h"
#include "rfb/SecTypes.h"
#include "svr/SAuthentication.h"
#include "svr/SEncryption.h"

namespace qtmserverdouble {

SecOffer coprocessOffer(const std::string& auth) {
  // The names mean something to the server's parser once registered.
  static const bool registered = [] {
    svr::SAuthentication::registerMethod("SystemAuth", qvauth::authMethodUserPasswd, true);
    svr::SAuthentication::registerMethod("InteractiveSystemAuth", qvauth::authMethodInteractiveText,
                                         true);
    svr::SAuthentication::registerMethod("SingleSignOn", qvauth::authMethodSingleSignOn, true);
    return true;
  }();
  (void)registered;
  SecOffer offer;
  const qvauth::SAuthFlows flows = svr::SAuthentication::parseFlows(auth.c_str(), true);
  for (const qvauth::SAuthFlows::Flow& flow : flows) {
    SecOffer::Flow steps;
    for (const qvauth::SAuthFlows::Step& step : flow)
      steps.emplace_back(step.method, step.name.get() ? step.name.get() : "");
    offer.flows.push_back(std::move(steps));
  }
  std::vector<uint32_t> types;
  svr::SAuthentication::deriveSecTypesForLevel(svr::kEncPreferOn, auth.c_str(), types);
  // The co-process runs only the types that protect what follows the
  // credentials; 11 and 131 leave the session to keys the credentials
  // travelled under.
  for (uint32_t t : types)
    if (rfb::secTypeIsRorNeVariant(t) &&
        std::find(offer.secTypes.begin(), offer.secTypes.end(), t) == offer.secTypes.end())
      offer.secTypes.push_back(t);
  offer.verifierNames = {"SystemAuth"};
  offer.suites = {rfb::cipherSuite::kRA4_128, rfb::cipherSuite::kRA4ne_128};
  return offer;
}

}  // namespace qtmserverdouble
