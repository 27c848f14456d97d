#include "score/ConnInfo.h"

#include <algorithm>
#include <cstring>

#include "loc/Localize.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "score/ScoreStrings.h"
#include "score/ShortString.h"
#include "sysauth/SysauthStrings.h"

namespace score {

namespace {

RegisterStrings gRegister;

struct UserLabel {
  const char* type;
  const char* id;
};

constexpr UserLabel kLabels[] = {
    {"Admin", "score_connectioninfo_adminuser"},
    {"ViewOnly", "score_connectioninfo_viewonlyuser"},
    {"InputOnly", "score_connectioninfo_inputonlyuser"},
    {"Standard", "score_connectioninfo_standarduser"},
    {"Guest", "score_connectioninfo_guestuser"},
    {"Anonymous", "score_connectioninfo_anonymoususer"},
};

}  // namespace

void ConnInfo::read(rdr::InStream& in) {
  // Read whole before any field changes, so a short record changes nothing.
  ConnInfo next;
  for (std::string* f : {&next.userName, &next.peerDisplayAddr, &next.peerAddr, &next.localAddr,
                         &next.permissions, &next.userType})
    *f = readShortString(in);
  *this = std::move(next);
}

void ConnInfo::write(rdr::OutStream& out) const {
  for (const std::string* f :
       {&userName, &peerDisplayAddr, &peerAddr, &localAddr, &permissions, &userType})
    writeShortString(out, *f);
}

std::string getConnInfoLocUser(const ConnInfo& info) {
  if (info.userType.empty()) return info.userName;
  if (info.userType == "System") {
    // The all-users principal has a label of its own; every other system
    // account shows by its name until a name resolver is registered.
    if (info.userName == "*") {
      sysauth::ensureCatalogue();
      return LOC_TEXT("sysauth_securityprincipal_all_users");
    }
    return info.userName;
  }
  for (const UserLabel& l : kLabels)
    if (info.userType == l.type) return LOC_TEXT(l.id);
  return info.userName;
}

}  // namespace score
