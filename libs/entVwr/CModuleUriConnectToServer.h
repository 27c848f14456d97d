#pragma once

#include <cstdint>

#include "entVwr/AbComms.h"
#include "plat/SharedPtr.h"
#include "vwr/ServerRec.h"

namespace entVwr {

// The link handler of a later launch ("-uri tolmar:...", with
// UseAddressBook): the running address book comes forward ("fg") and
// connects to the link's server once the user has signed in
// ("signInAndConnect"); one with no account to sign in to connects at once.
// Only the server travels, as a record of its Host alone: the link's
// parameters stay behind (logged).
class CModuleUriConnectToServer {
 public:
  // The link's record, checked already (recordFromUrl).
  explicit CModuleUriConnectToServer(plat::SharedPtr<vwr::ServerRec> link);
  ~CModuleUriConnectToServer();

  // kSignInAndConnect when an address book of this user took the link;
  // kNone when none answered, kTooLong when the server does not fit the
  // pipe (the launch then goes on without one).
  Handover handOver(const char* path, int32_t timeoutMs = AbCommsClient::kTimeoutMs);

 private:
  plat::SharedPtr<vwr::ServerRec> link_;
};

}  // namespace entVwr
