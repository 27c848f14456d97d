/*
 * Runs PAM transactions through functions looked up at run time and turns PAM's result codes into
 * true, false or an exception. PAM calls back into converse, which hands the messages to the
 * current callback and leaves any failure in file-wide state. Once PAM has returned, classify
 * reads that state, so startRun must clear it before each run. The two check methods at the end
 * wrap a whole transaction in one lock, because that state and PAM's own are shared by the
 * process.
 */
#include "sysauth/PamConversation.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "loc/Localize.h"
#include "plat/LogSrc.h"
#include "plat/unix/DynamicLib.h"
#include "qvauth/AuthExceptions.h"
#include "sysauth/SysauthStrings.h"

namespace sysauth {

namespace {

plat::LogSrc vlog("PamConversation");

constexpr const char* kPamLibs = "pam[0]";

// Each function type F has its own list, so a name looked up as void* by the constructor is looked
// up again under its real type. The result is tested for null wherever the function may be absent.
template <typename F>
F bound(const char* name) {
  // Bound once, kept for the life of the process.
  static_assert(sizeof(F) == sizeof(void*));
  struct Entry {
    const char* name;
    plat::DynamicLib lib;
  };
  static std::vector<std::unique_ptr<Entry>> entries;
  for (auto& e : entries)
    if (std::strcmp(e->name, name) == 0) return e->lib.template as<F>();
  entries.push_back(std::unique_ptr<Entry>(new Entry{name, plat::DynamicLib(kPamLibs, name)}));
  return entries.back()->lib.template as<F>();
}

using StartFn = int (*)(const char*, const char*, const pam_conv*, pam_handle_t**);
using StartConfdirFn = int (*)(const char*, const char*, const pam_conv*, const char*,
                               pam_handle_t**);
using EndFn = int (*)(pam_handle_t*, int);
using RunFn = int (*)(pam_handle_t*, int);
using GetItemFn = int (*)(const pam_handle_t*, int, const void**);
using StrerrorFn = const char* (*)(pam_handle_t*, int);

// Process-wide conversation state: one transaction runs its rules at a time.
PamConversationCallback* gCallback = nullptr;
// An exception must not unwind through PAM's C frames, so converse parks it here and classify
// throws it after PAM has returned.
std::optional<plat::Exception> gPendingError;
bool gAbandoned = false;

std::string trimmed(const char* text) {
  if (!text) return {};
  const char* ws = " \t\n\r";
  std::string s(text);
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

const char* pamText(pam_handle_t* h, int result) {
  auto fn = bound<StrerrorFn>("pam_strerror");
  const char* t = fn ? fn(h, result) : nullptr;
  return t ? t : "unknown error";
}

// PAM's conversation function: it collects the messages, lets the callback answer them, and
// returns one response slot for each message, in PAM's order. An error message among them fails
// the whole call before any prompt is answered.
int converse(int n, const pam_message** msgs, pam_response** out, void*) {
  *out = nullptr;
  if (n <= 0) return PAM_CONV_ERR;
  std::vector<PamRequest> requests;
  std::string errors;
  bool anyPrompt = false;
  for (int i = 0; i < n; ++i) {
    const pam_message* m = msgs[i];
    std::string text = trimmed(m->msg);
    switch (m->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
      case PAM_PROMPT_ECHO_ON: {
        PamRequest r;
        r.kind = m->msg_style == PAM_PROMPT_ECHO_OFF ? PamRequest::kHidden : PamRequest::kVisible;
        r.prompt = text;
        // Blank info and error messages make no request, so a position in requests can differ from
        // PAM's. With a blank info at 0 and a password prompt at 1, requests[0] carries index 1
        // and its answer goes to arr[1].
        r.index = uint32_t(i);
        requests.push_back(std::move(r));
        anyPrompt = true;
        break;
      }
      case PAM_ERROR_MSG:
        vlog.debug("PAM error: %s", text.c_str());
        if (!errors.empty()) errors += "; ";
        errors += text;
        break;
      case PAM_TEXT_INFO:
        vlog.debug("PAM info: %s", text.c_str());
        if (!text.empty()) {
          PamRequest r;
          r.kind = PamRequest::kInfo;
          r.prompt = text;
          r.index = uint32_t(i);
          requests.push_back(std::move(r));
        }
        break;
      default:
        break;
    }
  }
  if (!errors.empty()) {
    gPendingError.emplace(1, "PAM error during conversation: %s", errors.c_str());
    return PAM_CONV_ERR;
  }
  // PAM releases the array and the strings in it with free(), hence calloc and strdup rather than
  // new. The zeroed slots stand for messages without an answer.
  auto makeArray = [n]() {
    return static_cast<pam_response*>(std::calloc(size_t(n), sizeof(pam_response)));
  };
  if (requests.empty()) {
    *out = makeArray();
    return *out ? PAM_SUCCESS : PAM_BUF_ERR;
  }
  if (gCallback) {
    bool answered;
    try {
      answered = gCallback->handleRequests(requests);
    } catch (const plat::Exception& e) {
      gPendingError.emplace(e);
      return PAM_CONV_ERR;
    }
    if (!answered) {
      // Kept apart from an error: classify turns an abandoned conversation into a plain false.
      gAbandoned = true;
      return PAM_CONV_ERR;
    }
    pam_response* arr = makeArray();
    if (!arr) return PAM_BUF_ERR;
    for (PamRequest& r : requests) {
      // PAM owns (and wipes) the copy it is given.
      if (!r.response.isNull()) arr[r.index].resp = ::strdup(r.response.c_str());
    }
    *out = arr;
    return PAM_SUCCESS;
  }
  // No callback is set during the account rules, so a prompt there has nobody to answer it and
  // ends the run with this message. Info texts alone are let through.
  if (anyPrompt) {
    gPendingError.emplace(
        "PAM failed due to unexpected request for data; please reconfigure PAM so that it only "
        "prompts for data during the 'auth' phase.");
    return PAM_CONV_ERR;
  }
  return PAM_SUCCESS;
}

const pam_conv kConv = {converse, nullptr};

void startRun(PamConversationCallback* cb) {
  gCallback = cb;
  gAbandoned = false;
  gPendingError.reset();
}

}  // namespace

PamConversationCallback::~PamConversationCallback() = default;

// The password is moved out on the first prompt, so it can be given only once. Info messages are
// skipped and use up nothing.
bool PamSingleConversationCallback::handleRequests(std::vector<PamRequest>& requests) {
  for (PamRequest& r : requests) {
    if (!r.isPrompt()) continue;
    // A second prompt fails whether PAM asks it in the same call or a later one.
    if (answered_)
      throw plat::Exception(
          "PAM failed due to too many requests for data; please reconfigure PAM to only request "
          "a single password, or use the 'interactive' authentication mechanism.");
    r.response = std::move(password_);
    answered_ = true;
  }
  return true;
}

PamConversation::PamConversation(const char* appName, const char* user) : user_(user) {
  ensureCatalogue();
  std::string missing;
  // All three are looked up before any is called, so the exception names every missing one at
  // once. pam_acct_mgmt and pam_get_item are not required: their callers go on without them.
  for (const char* name : {"pam_start", "pam_end", "pam_authenticate"}) {
    if (!bound<void*>(name)) {
      if (!missing.empty()) missing += ", ";
      missing += name;
    }
  }
  if (!missing.empty()) throw UserPasswdCheck::NotAvailable((missing + " not found").c_str());
  // PAM takes the application name as the name of a file in its configuration folder, so a name
  // that could lead elsewhere, such as "../x", is refused.
  if (std::strchr(appName, '/') || appName[0] == '.')
    throw plat::Exception("Invalid PAM application name");
  int r;
#ifdef QTM_TEST_BUILD
  // Test builds may read the services from a folder of the test's own.
  const char* confdir = std::getenv("QTM_TEST_PAM_CONFDIR");
  if (confdir && confdir[0]) {
    auto startConfdir = bound<StartConfdirFn>("pam_start_confdir");
    if (!startConfdir) throw UserPasswdCheck::NotAvailable("pam_start_confdir not found");
    r = startConfdir(appName, user, &kConv, confdir, &handle_);
  } else
#endif
    r = bound<StartFn>("pam_start")(appName, user, &kConv, &handle_);
  if (r != PAM_SUCCESS) {
    lastResult_ = r;
    // The text is built before pam_end, while the handle it is asked from still exists. The
    // destructor does not run when a constructor throws, so the handle has to be ended here.
    plat::ExceptionFmt e("pam_start failed: %s (%d)", pamText(handle_, r), r);
    if (handle_) bound<EndFn>("pam_end")(handle_, r);
    handle_ = nullptr;
    throw e;
  }
}

PamConversation::~PamConversation() {
  // pam_end hands the last result to the modules' cleanup functions, which is why each step stores
  // its result in lastResult_.
  if (handle_) bound<EndFn>("pam_end")(handle_, lastResult_);
}

bool PamConversation::authenticate(PamConversationCallback& callback, bool accountCheck) {
  startRun(&callback);
  lastResult_ = bound<RunFn>("pam_authenticate")(handle_, 0);
  // Cleared before the account rules, since the callback is the caller's and answers for the auth
  // phase only.
  gCallback = nullptr;
  const char* phase = "auth";
  if (lastResult_ == PAM_SUCCESS && accountCheck) {
    if (auto acct = bound<RunFn>("pam_acct_mgmt")) {
      lastResult_ = acct(handle_, 0);
      phase = "account";
    } else {
      vlog.info("Skipping PAM 'account' rules (pam_acct_mgmt not found)");
    }
  }
  if (lastResult_ == PAM_SUCCESS) authenticated_ = true;
  return classify(lastResult_, phase);
}

void PamConversation::checkAccount() {
  // Besides dropping the callback, this clears what an earlier run left, so classify cannot report
  // an old error or abandonment as this run's.
  startRun(nullptr);
  int r = PAM_SUCCESS;
  if (auto acct = bound<RunFn>("pam_acct_mgmt"))
    r = acct(handle_, 0);
  else
    vlog.info("Skipping PAM 'account' rules (pam_acct_mgmt not found)");
  lastResult_ = r;
  if (!classify(r, "account"))
    throw qvauth::AuthDenied(LOC_TEXT("sysauth_auth_account_error_general"));
}

// A module may change the user name during the transaction, so PAM is asked for it; the name given
// at the start stands in when PAM cannot tell.
std::string PamConversation::getUser() {
  auto getItem = bound<GetItemFn>("pam_get_item");
  if (!getItem) return user_;
  const void* item = nullptr;
  int r = getItem(handle_, PAM_USER, &item);
  if (r != PAM_SUCCESS) {
    lastResult_ = r;
    vlog.error("pam_get_item(PAM_USER) failed: %s (%d)", pamText(handle_, r), r);
    return user_;
  }
  return item ? std::string(static_cast<const char*>(item)) : user_;
}

// Sorts a result three ways: true for success, false for an ordinary refusal or an abandoned
// conversation, and an exception for the rest. A refusal that the user should hear the reason for,
// such as an expired account, throws AuthDenied with its own text.
bool PamConversation::classify(int result, const char* phase) {
  if (result == PAM_SUCCESS) return true;
  // The parked state counts only when PAM reports a conversation error. With neither flag nor
  // error set, the code falls through to the default case and throws.
  if (result == PAM_CONV_ERR) {
    if (gAbandoned) return false;
    if (gPendingError) {
      // Copied out first, because reset() destroys the stored exception.
      plat::Exception e = *gPendingError;
      gPendingError.reset();
      throw e;
    }
  }
  plat::ExceptionFmt failed("Failed PAM '%s' rules: %s (%d)", phase, pamText(handle_, result),
                            result);
  vlog.info("%s", failed.msg());
  switch (result) {
    case PAM_PERM_DENIED:
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
      return false;
    case PAM_NEW_AUTHTOK_REQD:
      throw qvauth::AuthDenied(LOC_TEXT("sysauth_auth_password_change_required"));
    case PAM_ACCT_EXPIRED:
      throw qvauth::AuthDenied(LOC_TEXT("sysauth_auth_account_expired"));
    default:
      throw failed;
  }
}

namespace {

// PAM modules keep process-wide state (pam_unix reads the shadow file
// through getspnam): one transaction in this process at a time, whichever
// thread runs it.
std::mutex gInProcess;

}  // namespace

bool UpcPamDirect::check(std::string& user, const char* password) {
  // Taken before the conversation is built, so it is released last: pam_end in the destructor
  // still runs under the lock.
  std::lock_guard<std::mutex> one(gInProcess);
  PamConversation conv(appName.c_str(), user.c_str());
  PamSingleConversationCallback cb{plat::SecureString(plat::String(password))};
  bool ok = conv.authenticate(cb, accountCheck);
  // The caller's name is replaced only on success; after a refusal it stays as it was given.
  if (ok) user = conv.getUser();
  return ok;
}

bool UacPamDirect::check(std::string& user, const char*) {
  std::lock_guard<std::mutex> one(gInProcess);
  PamConversation conv(appName.c_str(), user.c_str());
  // A refusal leaves as an exception, so reaching the return means the rules passed or
  // pam_acct_mgmt was not found.
  conv.checkAccount();
  return true;
}

}  // namespace sysauth
