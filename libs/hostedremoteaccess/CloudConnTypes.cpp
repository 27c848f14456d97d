#include "hostedremoteaccess/CloudConnTypes.h"

#include "hosted/HostedConnectivity.h"
#include "hostedremoteaccess/HostedRemoteAccessStrings.h"
#include "plat/ConfigParameter.h"
#include "plat/String.h"

namespace hostedremoteaccess {

namespace {
RegisterMessages registerMessages_;

plat::BoolParameter allowCloudRelay("AllowCloudRelay",
                                    plat::LocDesc("hostedremoteaccess_param_allowcloudrelay"), true);
plat::StringParameter cloudConnTypes("_CloudConnTypes", "", "PeerToPeer,UdpRelay,TcpRelay", true);
// Lives as long as the process, beside its target.
hosted::HostedDirectOfferAlias directOffer(&cloudConnTypes);
}  // namespace

plat::BoolParameter& allowCloudRelayParam() { return allowCloudRelay; }
plat::StringParameter& cloudConnTypesParam() { return cloudConnTypes; }

uint32_t allowedCloudConnTypes() {
  uint32_t types = hosted::parseConnTypes(cloudConnTypes.getValueStr().c_str());
  if (!allowCloudRelay.getInt()) types &= ~uint32_t(hosted::kConnUdpRelay | hosted::kConnTcpRelay);
  return types;
}

}  // namespace hostedremoteaccess
