/*
 * Answers "UpcPam" and "UacPam" requests by passing them to a helper-backed check wrapped in a
 * blocklist, with the service and account flag taken from this process's parameters.
 */
#include "sysauth/RootCoprocessPam.h"

#include "plat/ConfigParameter.h"
#include "rdr/InStream.h"
#include "sysauth/RootHelperIpc.h"

namespace sysauth {

// The base is built first and merely keeps the reference to blocklist_, which does not exist yet.
// helper_ must stay declared before blocklist_, which is handed it.
RootCoprocessUpcPam::RootCoprocessUpcPam(io::MsgIpc& channel, uint32_t uid, AuthEventLogger logger,
                                         std::string helperProgram)
    : BaseCoprocessUpc(channel, "UpcPam", blocklist_),
      helper_("qtmserver", true, std::move(helperProgram)),
      blocklist_(uid, helper_),
      logger_(std::move(logger)) {}

// Runs before the check, so changed parameters count for this very request.
void RootCoprocessUpcPam::readRequestExtra(rdr::InStream& in) {
  in.readString8();  // the sender's service: ignored
  in.readU8();       // the sender's account flag: ignored
  helper_.appName = pamApplicationNameParam().get();
  helper_.accountCheck = pamAccountCheckParam();
}

void RootCoprocessUpcPam::afterCheck(bool authenticated, const std::string& user) {
  if (logger_) logger_(authenticated, user);
}

RootCoprocessUacPam::RootCoprocessUacPam(io::MsgIpc& channel, uint32_t uid,
                                         std::string helperProgram)
    : BaseCoprocessUpc(channel, "UacPam", blocklist_),
      helper_("qtmserver", std::move(helperProgram)),
      blocklist_(uid, helper_) {}

void RootCoprocessUacPam::readRequestExtra(rdr::InStream& in) {
  in.readString8();  // the sender's service: ignored
  helper_.appName = pamApplicationNameParam().get();
}

}  // namespace sysauth
