#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qvauth/AuthOffers.h"
#include "qvauth/SAuth.h"
#include "qvauth/SAuthFlows.h"
#include "qvauth/SAuthProto.h"
#include "qvauth/SSessionWithPerms.h"

namespace qvauth {

// The server's method negotiation on one connection: offers the first
// methods of the flows that can run (message 6), takes the viewer's choice
// (7), runs the method (24) and, when it is done, completes, offers the next
// methods or closes.
class SAuthProtoImpl : public SAuthProto, private SAuthConn {
 public:
  SAuthProtoImpl(SAuthProtoCallback& callback, SAuthFactoryMgr& mgr);
  ~SAuthProtoImpl() override;

  void start() override;
  bool processMsg(int type) override;

  // The verifier names of the chosen method.
  const std::vector<plat::String>& verifierNames() const override { return verifierNames_; }
  SSession* session() const { return session_.get(); }
  const SAuthFlows& flows() const { return flows_; }

 private:
  class InMethod;

  // SAuthConn
  const plat::StringSet& ioProperties() const override;
  rdr::InStream& inStream() override { return callback_.authInStream(); }
  rdr::OutStream& startMsg() override;
  void endMsg(bool flush) override { callback_.endAuthMsg(flush); }
  const plat::MBuf& binding() override { return callback_.authBinding(); }
  void authenticated(std::unique_ptr<SSession> session) override;

  void offer();
  void methodFinished();

  SAuthProtoCallback& callback_;
  SAuthFactoryMgr& mgr_;
  std::unique_ptr<SAuth> auth_;
  std::unique_ptr<SSession> session_;
  SAuthFlows flows_;
  std::vector<uint32_t> failed_;
  std::vector<plat::String> verifierNames_;
  AuthOffers offers_;
  int expectMsgType_;
  bool inMethod_ = false;
};

class SAuthProtoFactoryImpl : public SAuthProtoFactory {
 public:
  explicit SAuthProtoFactoryImpl(SAuthFactoryMgr& mgr) : mgr_(mgr) {}
  std::unique_ptr<SAuthProto> create(SAuthProtoCallback& callback) override;

 private:
  SAuthFactoryMgr& mgr_;
};

}  // namespace qvauth
