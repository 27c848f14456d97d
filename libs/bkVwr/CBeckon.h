#pragma once

#include <optional>
#include <string>

#include "bkVwr/BkVwrSession.h"
#include "cmisc/AuditEvent.h"
#include "hosted/RfbOfferCallback.h"
#include "plat/SharedPtr.h"
#include "rfbsec/CCipherPsk.h"

namespace hostedremoteaccess {
class CCredentials;
class CModuleHosted;
}  // namespace hostedremoteaccess
namespace plat {
class Exception;
}
namespace rfb {
class ConnClose;
class SecVerifier;
}  // namespace rfb
namespace vwr {
class CSession;
}

namespace bkVwr {

// The team id of a Beckon endpoint ("[beckon:TEAM]"), or none: the text
// must begin "[beckon:" with balanced brackets and a team id that is not
// empty.
std::optional<std::string> beckonTeamId(const char* host);

// The reason the service is told a Beckon session closed, from the viewer
// session's close type and its close reason's type (either may be null):
// "ViewerClosed" when the technician's side ended it (closed, or a prompt's
// or the code window's Cancel), "ServerClosed" when the end user's side
// did, else "Unexpected".
const char* beckonCloseReason(const char* closeType, const char* reasonType);

// A viewer session's Beckon engine: recognises the endpoint, owns the
// Beckon session, hands out its connectors, sends the session's audit
// events to its log and turns its failures into the session's texts. Only
// the pre-shared-key suites 0x0402 and 0x0403 are offered on its
// connections.
class CBeckon : private cmisc::AuditHandler, private BkVwrSession::Owner {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void displayCode(const char* code) = 0;
    virtual void setDownloadUrl(const char* url) = 0;
  };

  // None is owned. verifier may be null; hosted is the session's cloud
  // module (may be null: then no connector is made).
  CBeckon(Callback* callback, vwr::CSession* session, rfb::SecVerifier* verifier,
          hostedremoteaccess::CModuleHosted* hosted);
  ~CBeckon() override;
  CBeckon(const CBeckon&) = delete;
  CBeckon& operator=(const CBeckon&) = delete;

  // A connector for a Beckon endpoint, none for any other address.
  std::unique_ptr<io::IoConnector> makeConnector();
  void sessionStarted();
  bool connectFailed(const plat::Exception& error, rfb::ConnClose& reason);
  // "ViewerClosed", "ServerClosed" or "Unexpected".
  const char* closeReason() const;

  plat::SharedPtr<hosted::HostedConfig> hostedConfig() const;
  plat::SharedPtr<hostedremoteaccess::CCredentials> credentials() const;
  const plat::SharedPtr<BkVwrSession>& session() const { return session_; }

  // Tests reach the session's cloud services through this seam.
  void setServicesForTest(const BkVwrSession::Services* services) { testServices_ = services; }

 private:
  void handleAuditEvent(const cmisc::AuditEvent& event) override;
  vwr::CSession* viewerSession() override { return viewer_; }
  hosted::HostedOfferCallback* offerCallback() override { return &offers_; }
  void displayCode(const char* code) override;
  void setDownloadUrl(const char* url) override;
  void keepPskOnlySuites();

  Callback* callback_;
  vwr::CSession* viewer_;
  hostedremoteaccess::CModuleHosted* hosted_;
  rfbsec::CCipherRA4PskOnlyFactory pskOnly_;
  hosted::RfbOfferCallback offers_;
  plat::SharedPtr<BkVwrSession> session_;
  const BkVwrSession::Services* testServices_ = nullptr;
};

}  // namespace bkVwr
