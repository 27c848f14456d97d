#include "hosted/HostedException.h"

#include <cstring>
#include <typeinfo>

#include "http/HttpError.h"
#include "http/HttpUtil.h"
#include "io/ProxyConnector.h"
#include "plat/DString.h"

namespace hosted {

namespace {

// Copies text cut on a UTF-8 character boundary.
template <int N>
void copyCut(char (&dst)[N], const char* src) {
  size_t len = strlen(src);
  if (len > N - 1) {
    len = N - 1;
    // Drop a character that the cut would split.
    while (len > 0 && (static_cast<uint8_t>(src[len]) & 0xC0) == 0x80) len--;
  }
  memcpy(dst, src, len);
  dst[len] = '\0';
}

const HostedCodeText kGeneralCodes[] = {
    {"Network", "Network failure"},
    {"BED", "Invalid BED"},
    {"JSON", "Invalid JSON"},
    {"ConfigPkg", "Invalid Bootstrap package"},
    {"AppData", "Handshake could not be started"},
    {"PeerAppData", "Peer sent invalid handshake"},
};

struct StatusCode {
  int status;
  const char* code;
};

const StatusCode kStatusCodes[] = {
    {201, "HTTPCreated"},
    {202, "HTTPAccepted"},
    {204, "HTTPNoContent"},
    {307, "HTTPTemporaryRedirect"},
    {308, "HTTPPermanentRedirect"},
    {400, "HTTPBadRequest"},
    {401, "HTTPUnauthorized"},
    {402, "HTTPPaymentRequired"},
    {403, "HTTPForbidden"},
    {404, "HTTPNotFound"},
    {405, "HTTPMethodNotAllowed"},
    {409, "HTTPConflict"},
    {410, "HTTPGone"},
    {412, "HTTPPreconditionFailed"},
    {413, "HTTPRequestTooLarge"},
    {429, "HTTPTooManyRequests"},
    {500, "HTTPInternalServerError"},
    {501, "HTTPNotImplemented"},
    {503, "HTTPServiceUnavailable"},
    {-1, "Network"},
};

const char* lookup(const HostedCodeText* table, int n, const char* code) {
  for (int i = 0; i < n; i++)
    if (strcmp(table[i].code, code) == 0) return table[i].text;
  return nullptr;
}

template <int N>
const char* lookup(const HostedCodeText (&table)[N], const char* code) {
  return lookup(table, N, code);
}

}  // namespace

const HostedCodeText kDirectoryCodes[3] = {
    {"DIR2FARequired", "Access to the team is restricted by mandatory 2FA"},
    {"DIRNoServer", "The Server does not exist"},
    {"DIRLoginRequired", "Access is denied to the Server"},
};

const HostedCodeText kCapsCodes[3] = {
    {"CAPSObsolete", "Software update required"},
    {"CAPSBadRedirect", "Bad redirect"},
    {"CAPSNoCreds", "Credentials required but not available"},
};

const HostedCodeText kCredentialsCodes[14] = {
    {"AUTHUnsupportedSecondFactors",
     "2-step verification is enabled for the account, but no methods are supported"},
    {"AUTHUserDisabled", "The user account has been disabled"},
    {"AUTHForbiddenEmail", "No account with that email exists"},
    {"AUTHForbiddenPasswd", "Password incorrect"},
    {"AUTHForbiddenCode", "Verification code incorrect"},
    {"AUTHTimedOut", "Timed out sending verification code"},
    {"AUTHInvalidEmail", "The email is invalid"},
    {"AUTHInvalidPasswd", "The password does not meet the minimum requirements"},
    {"AUTHEmailTaken", "The email address is already registered"},
    {"AUTHSignedOut", "The session has been signed out remotely; wiping data"},
    {"AUTHSignInAgainPasswd", "The account password has been changed; re-authentication required"},
    {"AUTHSignInAgainEmail",
     "The account email address has been changed; re-authentication required"},
    {"AUTHSignInAgain2FA", "2-step verification has been enabled; re-authentication required"},
    {"AUTHSignInAgainGeneral", "An error has occurred; re-authentication required"},
};

const HostedCodeText kBeckonCodes[3] = {
    {"DIRBkTechnicianRequired", "You must have the Support Technician role in the team"},
    {"DIRBkSessionNotJoined", "Session was not joined"},
    {"DIRBkSessionNotReconnected", "Session was not reconnected"},
};

const char* HostedException::kindName(Kind kind) {
  static const char* const kNames[] = {"NoError",    "Configuration",     "Bootstrap",
                                       "Discovery",  "Connection-Broker", "Rendezvous",
                                       "Data-Relay", "Peer-to-Peer",      "Application"};
  return kind <= Application ? kNames[kind] : "Unknown";
}

void HostedException::setProxyCode(const char* code) {
  proxyCode_[0] = '\0';
  if (code) copyCut(proxyCode_, code);
}

const char* HostedException::builtInText(const char* code) {
  return code ? lookup(kGeneralCodes, code) : nullptr;
}

void HostedException::statusCode(int status, char (&code)[kCodeSize]) {
  for (const StatusCode& s : kStatusCodes) {
    if (s.status == status) {
      copyCut(code, s.code);
      return;
    }
  }
  char joined[256] = "HTTP";
  size_t n = 4;
  for (const char* p = http::statusText(status); *p && n < sizeof joined - 1; p++)
    if (*p != ' ' && *p != '\t') joined[n++] = *p;
  joined[n] = '\0';
  copyCut(code, joined);
}

HostedException::HostedException(Kind kind, const char* code, const char* text) {
  fromCode(kind, code, text, nullptr);
}

HostedException::HostedException(Kind kind, const plat::Exception& cause, const char* text) {
  fromCause(kind, cause, text, nullptr);
}

HostedException::HostedException(Kind kind, const char* code, const char* text,
                                 const Table& table) {
  fromCode(kind, code, text, &table);
}

HostedException::HostedException(Kind kind, const plat::Exception& cause, const char* text,
                                 const Table& table) {
  fromCause(kind, cause, text, &table);
  for (int i = 0; i < table.nReplacements; i++) {
    if (strcmp(errorCode_, table.replacements[i].from) == 0) {
      fromCode(kind, table.replacements[i].to, nullptr, &table);
      break;
    }
  }
}

HostedException::HostedException(Kind kind, const HostedException& other) : HostedException(other) {
  if (other.kind_ == NoError) fromCode(kind, nullptr, nullptr, nullptr);
}

HostedException::~HostedException() = default;

void HostedException::fromCode(Kind kind, const char* code, const char* text, const Table* table) {
  clear();
  setType("Hosted");
  appendf("Hosted %s error", kindName(kind));
  kind_ = kind;
  proxyCode_[0] = '\0';
  copyCut(errorCode_, code ? code : "GeneralError");
  if (!text && table) text = lookup(table->texts, table->nTexts, errorCode_);
  if (!text) text = builtInText(errorCode_);
  if (!text) text = lookup(kDirectoryCodes, errorCode_);
  if (text) appendf(": %s", text);
}

void HostedException::fromCause(Kind kind, const plat::Exception& cause, const char* text,
                                const Table* table) {
  clear();
  setType("Hosted");
  appendf("Hosted %s error", kindName(kind));
  kind_ = kind;
  proxyCode_[0] = '\0';
  // A proxy's refusal may come wrapped in the HTTP client's failure.
  if (const auto* proxy = dynamic_cast<const io::ProxyError*>(&cause))
    copyCut(proxyCode_, proxy->reason());
  else if (const auto* wrapped = dynamic_cast<const http::HttpFailure*>(&cause))
    copyCut(proxyCode_, wrapped->proxyReason());
  const auto* httpError = dynamic_cast<const http::HttpError*>(&cause);
  if (httpError)
    statusCode(httpError->status(), errorCode_);
  else
    copyCut(errorCode_, "Network");
  if (!text && table) text = lookup(table->texts, table->nTexts, errorCode_);
  if (!text) text = builtInText(errorCode_);
  if (text)
    appendf(": %s", text);
  else if (httpError)
    appendf(": HTTP %s", http::statusText(httpError->status()));
  if (!httpError) appendf(": %s", cause.msg());
}

#define HOSTED_EXCEPTION_DEFINE(Name, kind, texts, replacements)                   \
  namespace {                                                                      \
  const HostedException::Table k##Name##Table = {                                  \
      texts, sizeof(texts) / sizeof(texts[0]), replacements,                       \
      static_cast<int>(sizeof(replacements) / sizeof(HostedCodeReplacement)) - 1}; \
  }                                                                                \
  Name::Name(const char* code, const char* text)                                   \
      : HostedException(kind, code, text, k##Name##Table) {}                       \
  Name::Name(const plat::Exception& cause, const char* text)                       \
      : HostedException(kind, cause, text, k##Name##Table) {}                      \
  Name::~Name() = default;

namespace {

const HostedCodeText kIoCodes[] = {
    {"P2PNoAddresses", "The machine has no IP addresses"},
    {"P2PNoConnectivity", "Connectivity could not be established"},
    {"P2PNoRelayRequest", "Did not receive a relay request"},
};
const HostedCodeText kIoConnectorCodes[] = {
    {"CBNoRelayOffer", "Principal rendezvoused with no data-relay offer"},
    {"CBRelayNotAllowed", "Attempted data-relay connection, but data-relay not allowed"},
};
const HostedCodeText kBrokerCodes[] = {
    {"CBNoOffer", "Principal rendezvoused with no matching offer"},
    {"CBPrincipalHasLeft", "The target principal has left"},
    {"CBPrincipalWaitTimeout", "Timed out waiting for target principal"},
};
const HostedCodeText kNoCodes[] = {{"", nullptr}};
const HostedCodeText kRendezvousCodes[] = {
    {"RDVDuplicatePrincipal", "Stopped listening due to another listener using the same principal"},
    {"RDVInvalidPrincipal", "Connection attempt from an unexpected principal"},
};
const HostedCodeText kTurnCodes[] = {
    {"TRNNoCompletionTask", "No completion task for this correlation id"},
    {"TRNReservationFailed", "Failed to reserve a TURN allocation"},
    {"TRNAllocationFailed", "Failed to perform TURN allocation"},
};
const HostedCodeText kBootstrapCodes[] = {
    {"BTPNoBootstrap", "No more Bootstrap servers"},
    {"BTPBootstrapLimit", "Gave up after too many attempts"},
};
const HostedCodeText kDiscoveryCodes[] = {{"DSYNoService", "Unable to find service"}};
const HostedCodeText kAuditCodes[] = {
    {"RDVAudit", "The event could not be stored"},
    {"RDVAuditUnavailable", "The audit service refused the event"},
    {"RDVAuditPayloadSize", "The audit event payload is too large"},
    {"CBAudit", "The event could not be stored"},
    {"CBAuditUnavailable", "The audit service refused the event"},
    {"CBAuditPayloadSize", "The audit event payload is too large"},
};

// Each list ends with an unused entry, so that none is empty.
const HostedCodeReplacement kNone[] = {{"", ""}};
const HostedCodeReplacement kBrokerReplacements[] = {
    {"HTTPNoContent", "CBNoOffer"}, {"HTTPConflict", "CBPrincipalHasLeft"}, {"", ""}};
const HostedCodeReplacement kDiscoveryReplacements[] = {{"HTTPNoContent", "DSYNoService"},
                                                        {"", ""}};
const HostedCodeReplacement kRendezvousReplacements[] = {{"HTTPConflict", "RDVDuplicatePrincipal"},
                                                         {"", ""}};
const HostedCodeReplacement kRdvAuditReplacements[] = {
    {"HTTPServiceUnavailable", "RDVAuditUnavailable"},
    {"HTTPConflict", "RDVAuditPayloadSize"},
    {"", ""}};
const HostedCodeReplacement kCbAuditReplacements[] = {
    {"HTTPServiceUnavailable", "CBAuditUnavailable"},
    {"HTTPConflict", "CBAuditPayloadSize"},
    {"", ""}};

}  // namespace

HOSTED_EXCEPTION_DEFINE(HostedIoException, PeerToPeer, kIoCodes, kNone)
HOSTED_EXCEPTION_DEFINE(HostedIoConnectorException, ConnectionBroker, kIoConnectorCodes, kNone)
HOSTED_EXCEPTION_DEFINE(HostedConnectionBrokerException, ConnectionBroker, kBrokerCodes,
                        kBrokerReplacements)
HOSTED_EXCEPTION_DEFINE(PresencesException, ConnectionBroker, kNoCodes, kNone)
HOSTED_EXCEPTION_DEFINE(HostedRendezvousException, Rendezvous, kRendezvousCodes,
                        kRendezvousReplacements)
HOSTED_EXCEPTION_DEFINE(HostedTurnException, Rendezvous, kTurnCodes, kNone)
HOSTED_EXCEPTION_DEFINE(HostedBootstrapException, Bootstrap, kBootstrapCodes, kNone)
HOSTED_EXCEPTION_DEFINE(HostedDiscoveryException, Discovery, kDiscoveryCodes,
                        kDiscoveryReplacements)

namespace {

const HostedException::Table kRdvAuditTable = {kAuditCodes, 6, kRdvAuditReplacements, 2};
const HostedException::Table kCbAuditTable = {kAuditCodes, 6, kCbAuditReplacements, 2};

const HostedException::Table& auditTable(HostedException::Kind kind) {
  return kind == HostedException::Rendezvous ? kRdvAuditTable : kCbAuditTable;
}

plat::DString auditCode(HostedException::Kind kind, const char* code) {
  return plat::DString("%s%s", kind == HostedException::Rendezvous ? "RDV" : "CB",
                       code ? code : "Audit");
}

}  // namespace

HostedAuditException::HostedAuditException(Kind kind, const char* code, const char* text)
    : HostedException(kind, auditCode(kind, code).c_str(), text, auditTable(kind)) {}

HostedAuditException::HostedAuditException(Kind kind, const plat::Exception& cause,
                                           const char* text)
    : HostedException(kind, cause, text, auditTable(kind)) {}

HostedAuditException::~HostedAuditException() = default;

}  // namespace hosted
