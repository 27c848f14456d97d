/*
 * Holds the out-of-line destructors of the account-service interfaces and empty defaults for two
 * hooks, forgetServiceAddress and retryScheduled, which implementers may leave alone.
 */
#include "hostedremoteaccess/CapsCredProvider.h"

namespace hostedremoteaccess {

CapsCall::~CapsCall() = default;
CapsCaller::~CapsCaller() = default;
void CapsCaller::forgetServiceAddress(uint32_t) {}
void CapsRequestCallback::retryScheduled(int32_t) {}
CapsRequestCallback::~CapsRequestCallback() = default;
CapsCredProviderCallback::~CapsCredProviderCallback() = default;
CapsCredProvider::~CapsCredProvider() = default;

}  // namespace hostedremoteaccess
