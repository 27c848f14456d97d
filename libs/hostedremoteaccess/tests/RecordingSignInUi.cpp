#include "RecordingSignInUi.h"

#include <cstring>

#include "loc/Localize.h"

namespace hratest {

namespace {

// The texts the manager shows.
const char* const kShown[] = {
    "hostedremoteaccess_signin_incorrect",      "hostedremoteaccess_signin_disabled",
    "hostedremoteaccess_viewer_obsolete",       "hostedremoteaccess_signin_toomany",
    "hostedremoteaccess_clnt_proxy_general",    "hostedremoteaccess_clnt_proxy_auth_reqd",
    "hostedremoteaccess_signin_failed_network", "hostedremoteaccess_signin_failed",
    "hostedremoteaccess_signin_incorrect_code", "hostedremoteaccess_sso_signin_email_taken",
    "hostedremoteaccess_sso_signin_failed",     "hostedremoteaccess_sso_refresh_signinagain",
};

std::string shownId(const char* text) {
  for (const char* id : kShown)
    if (std::strcmp(LOC_TEXT(id), text) == 0) return id + std::strlen("hostedremoteaccess_");
  return text;
}

}  // namespace

void RecordingSignInUi::signInStatusChanged(uint32_t s) {
  add(std::string("status ") + statusName(s));
}
void RecordingSignInUi::cloudErrorChanged() { add("cloud error"); }
void RecordingSignInUi::signedIn() { add("signed in"); }
void RecordingSignInUi::signedOut(bool remotely) {
  add(remotely ? "signed out remotely" : "signed out");
}
void RecordingSignInUi::showSignInError(const char* text, bool fatal, bool focusPasswd) {
  add("show " + shownId(text) + (fatal ? " fatal" : "") + (focusPasswd ? " focus" : ""));
}
void RecordingSignInUi::signInTimedOut() { add("timed out"); }
void RecordingSignInUi::secondFactorsRequired(const hostedremoteaccess::SecondFactorRequest& r) {
  add("factors " + std::to_string(r.factors.size()));
}
void RecordingSignInUi::promptAcceptTerms() { add("terms"); }
void RecordingSignInUi::ssoAuthStarting() { add("sso starting"); }
void RecordingSignInUi::ssoOpenUrl(const char* url) {
  urls.push_back(url);
  add("open");
}
void RecordingSignInUi::ssoRefreshInProgress(bool active) {
  add(active ? "refreshing" : "refresh over");
}
void RecordingSignInUi::credentialsRenewed() { add("renewed"); }
bool RecordingSignInUi::ssoOrgIdRemoved() {
  add("org id removed");
  return toldUser;
}

bool RecordingSignInUi::heard(const std::string& call) const {
  for (const std::string& c : calls)
    if (c == call) return true;
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : " | ") + l;
  return out;
}

}  // namespace hratest
