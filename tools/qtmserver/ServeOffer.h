#pragma once

#include <string>

#include "SecRelay.h"

namespace qtmserverdouble {

// What the serve role offers by default: every method the root co-process
// runs, single sign-on first (a viewer without a ticket goes on to the next).
constexpr const char* kDefaultServeAuth = "SingleSignOn,SystemAuth,InteractiveSystemAuth";

// The offer the serve role hands the root co-process for each viewer, from
// a value in the syntax of the server's Authentication parameter
// (alternatives separated by commas, steps joined by "+") over the methods
// the co-process runs: "SingleSignOn" (4), "SystemAuth" (1) and
// "InteractiveSystemAuth" (2). The flows are those alternatives; the
// security types those that the alternatives give at the PreferOn level
// and the co-process serves (SSOr and RA2r, then SSOne and RA2ne), checked
// by "SystemAuth"; the suites RA4 and RA4ne. Throws plat::Exception
// "Unknown auth method ..." for any other name.
SecOffer coprocessOffer(const std::string& auth);

}  // namespace qtmserverdouble
