#pragma once

#include <cstdint>

namespace plat {
class BoolParameter;
class StringParameter;
}  // namespace plat

namespace hostedremoteaccess {

// The ways outgoing cloud connections may reach their peer: the types of
// `_CloudConnTypes` ("_HostedDirectOffer" is its older name), without the
// relays when `AllowCloudRelay` is off. Both are read at every call.
uint32_t allowedCloudConnTypes();

plat::BoolParameter& allowCloudRelayParam();
plat::StringParameter& cloudConnTypesParam();

}  // namespace hostedremoteaccess
