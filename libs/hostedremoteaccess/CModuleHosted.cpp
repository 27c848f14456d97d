/*
 * Ties one session to its cloud connections: it recognises cloud addresses, insists on a signed-in
 * account and words cloud failures for the user. makeConnector turns the record's address into a
 * connector through connMgr_, by directory lookup for a server id or directly for an endpoint. On
 * a cloud connection, connectionInfo then checks the account and sessionStarted starts the audit.
 * The session's identity verifier holds a pointer to connMgr_, so it is attached at construction
 * and whenever a connection comes up, and detached in the destructor.
 */
#include "hostedremoteaccess/CModuleHosted.h"

#include <cstring>
#include <utility>

#include "cmisc/CFeatureSecVerify.h"
#include "cmisc/CModuleSecVerify.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/HostedRemoteAccessStrings.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "hostedremoteaccess/ServerIdConnector.h"
#include "io/Endpoint.h"
#include "loc/Localize.h"
#include "native/HostedIo.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/SecureString.h"
#include "qvutil/TestFeatures.h"
#include "rfb/ConnClose.h"
#include "vwr/CSession.h"

namespace hostedremoteaccess {

namespace {
RegisterMessages registerMessages_;
plat::LogSrc vlog("CModuleHosted");
plat::BoolParameter allowConnectNoSignIn("_AllowConnectNoSignIn", "", false, true);

constexpr const char kHostedPrefix[] = "hosted:";

// Not a catalogue text: the address was typed wrong, not the network.
class BadEndpoint : public plat::Exception {
 public:
  BadEndpoint() : plat::Exception("Incorrectly-formatted Hosted endpoint") {
    setType("EndpointInvalid");
  }
};

void setTexts(rfb::ConnClose& reason, const char* text) {
  if (!reason.detail() || std::strcmp(reason.detail(), text) != 0) reason.setDetail(text);
  reason.setMessage(text);
}

// One row of the failure table. The Network rows with a proxy code must stay ahead of the one
// without: Network with BadProtocol gets the general proxy text, while Network with an unlisted
// proxy code falls through to the plain network text.
struct CodeText {
  const char* code;
  const char* proxyCode;  // null: any
  const char* id;
  bool reconnectOff;
};

// First match wins.
const CodeText kCodeTexts[] = {
    {"CBPrincipalHasLeft", nullptr, "hostedremoteaccess_conn_err_not_listening", false},
    {"CBPrincipalWaitTimeout", nullptr, "hostedremoteaccess_conn_err_not_listening", false},
    {"DIRNoServer", nullptr, "hostedremoteaccess_conn_err_no_server", true},
    {"CAPSObsolete", nullptr, "hostedremoteaccess_viewer_obsolete", true},
    {"DIRLoginRequired", nullptr, "hostedremoteaccess_conn_err_access_denied", true},
    {"CBNoRelayOffer", nullptr, "hostedremoteaccess_conn_err_no_relay", true},
    {"CBRelayNotAllowed", nullptr, "hostedremoteaccess_conn_err_relay_not_allowed", true},
    {"Network", "ConnectDenied", "hostedremoteaccess_clnt_proxy_general", false},
    {"Network", "AuthenticationUnsupported", "hostedremoteaccess_clnt_proxy_general", false},
    {"Network", "BadProtocol", "hostedremoteaccess_clnt_proxy_general", false},
    {"Network", "AuthenticationRequired", "hostedremoteaccess_clnt_proxy_auth_reqd", false},
    {"Network", "AuthenticationFailed", "hostedremoteaccess_clnt_proxy_auth_reqd", false},
    {"Network", nullptr, "hostedremoteaccess_conn_err_network", false},
    {"HTTPInternalServerError", nullptr, "hostedremoteaccess_conn_err_network", false},
    {"HTTPServiceUnavailable", nullptr, "hostedremoteaccess_conn_err_network", false},
};

}  // namespace

plat::BoolParameter& CModuleHosted::allowConnectNoSignInParam() { return allowConnectNoSignIn; }

CModuleHosted::CModuleHosted(vwr::CSession* session, crypto::RsaPublicKeyGetter* keys,
                             cmisc::CFeatureSecVerify* secVerify, os::PersistentStore* store,
                             CHostedConnMgr::Options options)
    : CModule(session), connMgr_(session, keys, store, std::move(options)), secVerify_(secVerify) {
  attachVerifier();
}

CModuleHosted::~CModuleHosted() {
  // The verifier may have gone first (a session drops its modules in the
  // features' order), or been made again since with an extra of its own.
  cmisc::CModuleSecVerify* v = verifier();
  if (v && v->extra() == &connMgr_) v->setExtra(nullptr);
}

// Looked up afresh on each call because the session's verifier can be dropped or made again; a
// kept pointer could outlast it. A missing feature or module gives null.
cmisc::CModuleSecVerify* CModuleHosted::verifier() const {
  return secVerify_ ? dynamic_cast<cmisc::CModuleSecVerify*>(secVerify_->findModule(session_))
                    : nullptr;
}

void CModuleHosted::attachVerifier() {
  if (cmisc::CModuleSecVerify* v = verifier()) v->setExtra(&connMgr_);
}

void CModuleHosted::connectionChanged(vwr::CConn*, bool up) {
  // A verifier made since this module (its feature turned off and on) is
  // asked about the connection's server too.
  if (up) attachVerifier();
}

// Splits before unescaping, so a slash inside a part has to be written %2F. With
// hosted:alice/p%2Fw/host1 as the host text, the principal name becomes alice, the password p/w
// and the server principal host1. Other fields of info, such as the host and expiry time, are left
// as they came.
bool CModuleHosted::parseHostedEndpoint(const char* address, SvrConnInfo& info) {
  // Every copy of the address holds the secret: each is wiped as it goes,
  // a malformed escape's exception included.
  const plat::SecureString host = cloudAddressHost(address);
  if (host.isNull() || std::strncmp(host.get(), kHostedPrefix, sizeof kHostedPrefix - 1) != 0)
    return false;
  const char* rest = host.get() + sizeof kHostedPrefix - 1;
  const char* first = std::strchr(rest, '/');
  const char* second = first ? std::strchr(first + 1, '/') : nullptr;
  // Exactly two slashes must follow the prefix: one or three throw.
  if (!second || std::strchr(second + 1, '/')) throw BadEndpoint();
  // In the example the slashes stand at offsets 5 and 11 of rest, so the secret is 11 - 5 - 1 = 5
  // characters long, still escaped.
  const plat::SecureString secret(plat::String(first + 1, static_cast<int>(second - first - 1)));
  info.principalName =
      io::uriUnescape(plat::String(rest, static_cast<int>(first - rest)).get(), false);
  const plat::SecureString clear(io::uriUnescape(secret.get(), false));
  SvrConnInfo::setSecret(info.principalPassword, clear.get());
  info.svr.serverPrincipal = io::uriUnescape(second + 1, false);
  return true;
}

// Null means that the address is not a cloud one or that the session has no record; a malformed
// endpoint's exception passes to the caller.
std::unique_ptr<io::IoConnector> CModuleHosted::makeConnector() {
  const char* address = session_->serverRec() ? session_->serverRec()->host() : nullptr;
  if (!address) return nullptr;
  plat::String id = parseServerId(address);
  if (!id.isNull()) return connMgr_.resolveServerId(id.get());
  SvrConnInfo info;
  if (!parseHostedEndpoint(address, info)) return nullptr;
  return connMgr_.createConnector(info);
}

void CModuleHosted::connectionInfo() {
  // Only cloud connections need the account for now: nothing signs in yet,
  // and asking it of every connection would leave none possible.
  if (!dynamic_cast<hosted::HostedIo*>(session_->currentIo())) return;
  // The parameter counts only while test features are on; otherwise the sign-in check below
  // applies whatever its value.
  if (qvutil::testFeaturesEnabled() && allowConnectNoSignIn.getInt()) return;
  if (connMgr_.credentials()->get().sessionToken.isNull())
    throw rfb::ConnClose(LOC_TEXT("hra_cmodulehosted_connect_require_sign_in"),
                         "ConnectRequireSignIn", 1);
}

void CModuleHosted::sessionStarted() {
  if (auto* io = dynamic_cast<hosted::HostedIo*>(session_->currentIo())) io->startAudit();
}

bool CModuleHosted::cloudErrorText(const hosted::HostedException& error, rfb::ConnClose& reason,
                                   bool& reconnectOff) {
  // Both strings go straight to strcmp, so neither may be null, even for a failure that involves
  // no proxy.
  const char* code = error.getErrorCode();
  const char* proxy = error.getProxyCode();
  for (const CodeText& c : kCodeTexts) {
    if (std::strcmp(code, c.code) != 0) continue;
    if (c.proxyCode && std::strcmp(proxy, c.proxyCode) != 0) continue;
    const char* text = LOC_TEXT(c.id);
    if (!std::strcmp(proxy, "AuthenticationFailed") && !std::strcmp(code, "Network")) {
      // Refused proxy credentials share their text with AuthenticationRequired, but here the
      // reason is rebuilt to clear kOnlyWhenClear; its type and other reason bits are kept.
      reason = rfb::ConnClose(text, reason.type(),
                              reason.reason() & ~rfb::ConnClose::kOnlyWhenClear, text);
    } else {
      setTexts(reason, text);
    }
    reconnectOff = c.reconnectOff;
    return true;
  }
  // Without a match reason and reconnectOff are untouched, so the caller sets its flag to false
  // beforehand.
  return false;
}

// Returns false on each path; what it changes is the texts in reason and the reconnection switch.
// A current cloud connection words its own errors, so the code table serves failures met without
// one.
bool CModuleHosted::connectFailed(const plat::Exception& error, rfb::ConnClose& reason) {
  if (auto* io = dynamic_cast<hosted::HostedIo*>(session_->currentIo())) {
    if (const char* text = io->errorText(error)) setTexts(reason, text);
    return false;
  }
  const auto* cloud = dynamic_cast<const hosted::HostedException*>(&error);
  if (!cloud) return false;
  bool reconnectOff = false;
  // DIRNoServer, for one, ends automatic reconnection, while CBPrincipalWaitTimeout changes the
  // texts and leaves the switch as it was.
  if (cloudErrorText(*cloud, reason, reconnectOff) && reconnectOff) {
    vlog.info("%s: not reconnecting", cloud->getErrorCode());
    session_->setAutoReconnectAllowed(false);
  }
  return false;
}

}  // namespace hostedremoteaccess
