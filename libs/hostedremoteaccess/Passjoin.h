#pragma once

#include <memory>
#include <string>

#include "hostedremoteaccess/DirRequests.h"
#include "io/Io.h"
#include "plat/SharedPtr.h"
#include "vwr/CFeature.h"
#include "vwr/CModule.h"

namespace hostedremoteaccess {

class CCredentials;
class CFeatureHosted;
class CHostedConnMgr;

// Reaches the computer a Passjoin code names: the directory says which
// server and which cloud credentials, then the owner builds the cloud
// connector whose result becomes this one's.
class PassjoinConnector : public io::IoConnectorBase,
                          public DirPassjoin::Callback,
                          private io::IoConnected {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual std::unique_ptr<io::IoConnector> makeConnector(const SvrConnInfo& info) = 0;
  };

  // Nothing is sent before connect.
  PassjoinConnector(CapsClient& client, const plat::SharedPtr<CCredentials>& credentials,
                    const char* code, Callback* callback);
  ~PassjoinConnector() override;
  PassjoinConnector(const PassjoinConnector&) = delete;
  PassjoinConnector& operator=(const PassjoinConnector&) = delete;

  // "Hosted" (or its translation) until the directory answered, then the
  // inner connector's.
  plat::String displayName(bool localised) override;
  // Drops the request and the inner connector; no callback follows.
  void cancel() override;

  // Test access.
  const std::string& code() const { return code_; }
  bool requestPending() const { return request_ != nullptr; }
  bool hasInner() const { return inner_ != nullptr; }

 protected:
  void start() override;

 private:
  void passjoinResult(const SvrConnInfo& info) override;
  void passjoinFailed(const hosted::HostedException& error) override;
  void ioConnected(io::IoConnector* connector, io::Io* io) override;
  void ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) override;

  CapsClient& client_;
  plat::SharedPtr<CCredentials> credentials_;
  std::string code_;
  Callback* callback_;
  std::unique_ptr<DirPassjoin> request_;
  std::unique_ptr<io::IoConnector> inner_;
};

// A session's Passjoin connections: a record addressed "[passjoin:CODE]"
// is never saved and connects through the session's cloud manager.
class CModulePassjoin : public vwr::CModule, public PassjoinConnector::Callback {
 public:
  CModulePassjoin(vwr::CSession* session, CHostedConnMgr* connMgr);
  ~CModulePassjoin() override;

  std::unique_ptr<io::IoConnector> makeConnector() override;
  std::unique_ptr<io::IoConnector> makeConnector(const SvrConnInfo& info) override;

  // The code of a Passjoin address, as typed; false for any other address.
  static bool parsePassjoin(const char* address, std::string& code);

 private:
  CHostedConnMgr* connMgr_;
};

// "Passjoin": a CModulePassjoin beside each session's cloud module.
class CFeaturePassjoin : public vwr::CFeature {
 public:
  CFeaturePassjoin(vwr::CFeatureMgr* manager, CFeatureHosted* hosted);
  ~CFeaturePassjoin() override;

 protected:
  void createModule(vwr::CSession* session) override;

 private:
  CFeatureHosted* hosted_;
};

}  // namespace hostedremoteaccess
