#include "cmisc/CModuleSecVerify.h"

#include <algorithm>

#include "cmisc/CModuleTcpConnect.h"
#include "cmisc/CmiscStrings.h"
#include "cmisc/Identities.h"
#include "crypto/KeySignature.h"
#include "io/Endpoint.h"
#include "loc/Catalogue.h"
#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rfb/CConnection.h"
#include "rfb/ConnClose.h"
#include "rfb/Security.h"
#include "vwr/CSession.h"
#include "vwr/CSessionCallback.h"
#include "vwr/ServerRec.h"

namespace cmisc {

namespace {
RegisterMessages registerMessages_;
plat::LogSrc vlog("SecVerify");

int intParam(plat::Configuration& c, const char* name, int fallback) {
  const plat::IntParameter* p = c.getIntParam(name);
  return p ? p->getInt() : fallback;
}
bool boolParam(plat::Configuration& c, const char* name, bool fallback) {
  const plat::BoolParameter* p = c.getBoolParam(name);
  return p ? p->value() : fallback;
}
}  // namespace

SecVerifierExtra::~SecVerifierExtra() = default;

CModuleSecVerify::CModuleSecVerify(vwr::CSession* session, Identities* identities,
                                   SecVerifierExtra* extra)
    : CModule(session), identities_(identities), extra_(extra) {
  session->setVerifier(this);
}

CModuleSecVerify::~CModuleSecVerify() {
  if (session_->verifier() == this) session_->setVerifier(nullptr);
}

void CModuleSecVerify::connectionChanged(vwr::CConn*, bool up) {
  // The verifier has no cancel: a pending question dies with its connection.
  callback_ = nullptr;
  conn_ = nullptr;
  dlg_.reset();
}

void CModuleSecVerify::work(const rfb::Security* sec, bool unencrypted, int& verifyId) {
  peerId_ = sec ? sec->getPeerId() : std::vector<uint8_t>();
  signature_.clear();
  if (!peerId_.empty()) {
    crypto::KeySignature sig(peerId_.size(), peerId_.data());
    signature_ = sig.text();
  }
  const auto& rec = session_->serverRec();
  const plat::MBuf* stored = rec ? &rec->identity() : nullptr;
  bool hasStored = stored && stored->size() > 0;
  plat::Configuration& config = session_->config();
  const plat::StringParameter* idHash = config.getStringParam("IdHash");
  plat::String expected(idHash ? idHash->get() : "");
  const bool pinned = expected.c_str() && expected.c_str()[0];
  host_ = identityHost(rec ? rec->host() : nullptr);
  // What the identities file accepted for this server before, in another
  // process perhaps: the record's own identity for records that keep none.
  const char* known =
      identities_ && !host_.empty() ? identities_->signatureOf(host_.c_str()) : nullptr;

  if (peerId_.empty() && pinned) {
    // The pinned identity is missing: any server could offer such a type.
    idStatus_ = kIdMissing;
  } else if (sec && sec->getNumber() == 30) {
    idStatus_ = kIdArd;
  } else if (peerId_.empty()) {
    // Nothing to compare: only a server that had an identity before lost it.
    idStatus_ = hasStored || known ? kIdMissing : kIdOk;
  } else if (pinned) {
    idStatus_ = signature_ == expected.c_str() ? kIdOk : kIdChanged;
  } else if (hasStored) {
    bool same = static_cast<size_t>(stored->size()) == peerId_.size() &&
                std::equal(peerId_.begin(), peerId_.end(), stored->data());
    idStatus_ = same ? kIdOk : kIdChanged;
  } else if (known) {
    idStatus_ = signature_ == known ? kIdOk : kIdChanged;
  } else {
    const char* holder = identities_ ? identities_->find(signature_.c_str()) : nullptr;
    idStatus_ = holder && host_ != holder ? kIdOtherServer : kIdNew;
  }
  encStatus_ = unencrypted && boolParam(config, "WarnUnencrypted", true) && !unencryptedKept_;
  verifyId = intParam(config, "VerifyId", 2);
  vlog.info("Server identity %s of %s: status %d, encryption status %d",
            signature_.empty() ? "(none)" : signature_.c_str(), host_.c_str(), idStatus_,
            encStatus_);
}

void CModuleSecVerify::verify(rfb::Connection& conn, rfb::SecVerifierCallback* callback) {
  verifySecurity(conn, static_cast<rfb::CConnection&>(conn).getSecurity(), callback);
}

void CModuleSecVerify::verifySecurity(rfb::Connection& conn, const rfb::Security* sec,
                                      rfb::SecVerifierCallback* callback) {
  callback_ = nullptr;
  dlg_.reset();
  int verifyId = 2;
  work(sec, !sec || !sec->isEncrypted(), verifyId);

  bool extraAccepts = false;
  int level = 0;
  if (extra_ && extra_->trustPolicy(session_, peerId_, level)) {
    if (level == 0)
      extraAccepts = true;
    else
      verifyId = level;
  }
  bool askId = !extraAccepts && verifyId != 0 && (verifyId >= 5 || idStatus_ != kIdOk);
  // An identity with nothing against it that is asked about all the same
  // (the cloud vouching for it, a Beckon session's pre-shared key included,
  // or a record that always asks) is a pre-shared identity, which the prompt
  // shows and whose "do not warn" goes back to the cloud. Asked as "OK" the
  // interface would show no question and the connection would wait for ever.
  if (askId && idStatus_ == kIdOk) idStatus_ = kIdPreShared;

  if (session_->reconnecting()) {
    // Nobody is asked on reconnection: an identity that changed or went
    // missing since ends it.
    if ((idStatus_ == kIdChanged || idStatus_ == kIdMissing) && !extraAccepts) {
      refuse(conn, LOC_TEXT("cmisc_secverify_reconnect_id_change"), "BadId");
      return;
    }
    if (encStatus_) {
      refuse(conn, LOC_TEXT("cmisc_secverify_enc_bad"), "RefuseUnencrypted");
      return;
    }
    callback->verified();
    return;
  }
  if (!askId && !encStatus_) {
    accept();
    callback->verified();
    return;
  }

  SecurityDlgFactory* factory = nullptr;
  try {
    factory = &SecurityDlgFactory::get();
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.msg());
    refuse(conn, e.msg(), "BadId");
    return;
  }
  conn_ = &conn;
  callback_ = callback;
  std::string catchphrase;
  if (!peerId_.empty()) {
    crypto::KeySignature sig(peerId_.size(), peerId_.data());
    catchphrase = sig.catchphrase().c_str();
  }
  const auto& rec = session_->serverRec();
  // A connection file's name for its server is its sender's words: the
  // question about the server's identity names the host.
  plat::String name(!rec                          ? ""
                    : rec->hasField("OpenedFile") ? vwr::maskedAddress(rec->host()).c_str()
                                                  : rec->displayName().c_str());
  dlg_ = factory->create(session_, this);
  if (!dlg_) return;
  session_->userAsked();
  dlg_->show(askId ? idStatus_ : kIdOk, encStatus_, signature_.c_str(), catchphrase.c_str(),
             name.c_str(), extra_ ? extra_->extraText(session_) : "", 0);
}

void CModuleSecVerify::accept() {
  const auto& rec = session_->serverRec();
  // A pre-shared identity was asked about with nothing new to keep.
  if (rec && !peerId_.empty() && idStatus_ != kIdOk && idStatus_ != kIdPreShared) {
    rec->setIdentity(peerId_.data(), static_cast<int32_t>(peerId_.size()));
    // Kept beyond this process: in the identities file by host, and in the
    // record through its owner (a connection process tells the address book).
    if (identities_ && !host_.empty()) identities_->add(signature_.c_str(), host_.c_str());
    if (vwr::CSessionCallback* owner = session_->callback()) owner->serverRecChanged(session_);
  }
}

std::string CModuleSecVerify::identityHost(const char* address) {
  if (!address || !address[0]) return std::string();
  // A cloud endpoint's secret and a Passjoin code never reach the file.
  const plat::String masked = vwr::maskedAddress(address);
  const char* host = masked.c_str();
  // One server, one text: "host", "host:0" and "host::5900" alike.
  try {
    plat::String name;
    int port = CModuleTcpConnect::kDefaultPort;
    io::parseEndpointName(host, &name, &port, CModuleTcpConnect::kDefaultPort,
                          CModuleTcpConnect::kDisplayRange);
    plat::String bare = io::stripBrackets(name.c_str());
    return io::endpointName(bare.c_str(), port, CModuleTcpConnect::kDefaultPort,
                            CModuleTcpConnect::kDisplayRange)
        .c_str();
  } catch (const plat::Exception&) {
    // Not a TCP endpoint (a cloud record): its text as it is.
    return host;
  }
}

void CModuleSecVerify::refuse(rfb::Connection& conn, const char* text, const char* type) {
  callback_ = nullptr;
  conn_ = nullptr;
  conn.close(rfb::ConnClose(text, type, rfb::ConnClose::kConfig));
}

void CModuleSecVerify::securityDlgDone(int, bool accepted, bool keep, bool dontWarn) {
  // The prompt goes first; it may be the caller.
  dlg_.reset();
  rfb::SecVerifierCallback* callback = callback_;
  rfb::Connection* conn = conn_;
  callback_ = nullptr;
  conn_ = nullptr;
  if (!callback || !conn) return;
  if (!accepted) {
    refuse(*conn,
           encStatus_ ? LOC_TEXT("cmisc_secverify_enc_bad") : LOC_TEXT("cmisc_secverify_id_bad"),
           encStatus_ ? "RefuseUnencrypted" : "BadId");
    return;
  }
  if (idStatus_ == kIdPreShared && dontWarn && extra_) {
    // The pre-shared identity's source keeps that choice.
    extra_->trustAlways(session_, peerId_);
  } else {
    accept();
  }
  if (keep && encStatus_) unencryptedKept_ = true;
  callback->verified();
}

}  // namespace cmisc
