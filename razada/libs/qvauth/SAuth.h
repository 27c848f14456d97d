#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "plat/MBuf.h"
#include "plat/String.h"
#include "qvauth/Auth.h"
#include "qvauth/SAuthFlows.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qvauth {

class SSession;

// What the server's checks may ask of the connection they run on: the
// verifier names of the step being run and the io's properties.
class SConn {
 public:
  virtual ~SConn();
  virtual const std::vector<plat::String>& verifierNames() const = 0;
  virtual const plat::StringSet& ioProperties() const = 0;
  bool hasProperty(const char* name) const;
};

// The negotiation's face towards the method it runs.
class SAuthConn : public SConn {
 public:
  virtual rdr::InStream& inStream() = 0;
  // Message 24 to the viewer.
  virtual rdr::OutStream& startMsg() = 0;
  virtual void endMsg(bool flush) = 0;
  // The cipher's session id, which a method may bind its proofs to.
  virtual const plat::MBuf& binding() = 0;
  // The method has authenticated someone.
  virtual void authenticated(std::unique_ptr<SSession> session) = 0;
};

// One method's exchange on the server: complete after its last message,
// succeeded when it authenticated someone.
class SAuth : public Auth {
 public:
  SAuth(uint32_t number, SAuthConn& conn) : Auth(number), conn_(conn) {}
  ~SAuth() override;

  virtual void start() {}
  // One message 24 of the viewer: false while more input is needed.
  virtual bool processMsg(int type) = 0;
  // Whether a method that completed without success may be offered again.
  virtual bool retryAllowed() const { return false; }

  bool complete() const { return complete_; }
  bool succeeded() const { return succeeded_; }

 protected:
  void setDone(bool succeeded) {
    complete_ = true;
    succeeded_ = succeeded;
  }

  // The body of the message being handled; asked each time, as the
  // protocol object may put its streams elsewhere between messages.
  rdr::InStream& in() { return conn_.inStream(); }

  SAuthConn& conn_;

 private:
  bool complete_ = false;
  bool succeeded_ = false;
};

class SAuthFactoryMgr;

// Makes one method's objects; registered with its manager under the
// method's number for its life.
class SAuthFactory {
 public:
  SAuthFactory(SAuthFactoryMgr* mgr, uint32_t method);
  virtual ~SAuthFactory();
  SAuthFactory(const SAuthFactory&) = delete;
  SAuthFactory& operator=(const SAuthFactory&) = delete;

  virtual std::unique_ptr<SAuth> create(uint32_t method, SAuthConn& conn,
                                        const std::vector<uint8_t>& offerData) = 0;
  // Writes the method's offer data; false declines to offer it.
  virtual bool offer(uint32_t method, const SConn& conn, rdr::OutStream& out) { return true; }

 private:
  SAuthFactoryMgr* mgr_;
};

// Makes the anonymous session of connections that need no authentication.
class SAuthNoneHandler {
 public:
  virtual ~SAuthNoneHandler();
  virtual std::unique_ptr<SSession> createNoneSession() = 0;
};

// The server's methods by number and its flows: the normal ones, and those
// of connections with the property "skipAuth".
class SAuthFactoryMgr {
 public:
  // Replaces an earlier mapping; null removes it.
  void registerFactory(uint32_t method, SAuthFactory* factory);
  void unregisterFactory(SAuthFactory* factory);
  SAuthFactory* factory(uint32_t method) const;

  // Null when no factory serves the method.
  std::unique_ptr<SAuth> create(uint32_t method, SAuthConn& conn,
                                const std::vector<uint8_t>& offerData);
  // The flows that can run for these properties: every step's method
  // registered; a flow without steps only with a handler and without
  // "requiresAuth".
  void usableFlows(SAuthFlows& out, const plat::StringSet& properties) const;
  std::unique_ptr<SSession> createNoneSession();

  SAuthFlows flows;
  SAuthFlows skipAuthFlows;
  SAuthNoneHandler* noneHandler = nullptr;

 private:
  std::map<uint32_t, SAuthFactory*> factories_;
};

}  // namespace qvauth
