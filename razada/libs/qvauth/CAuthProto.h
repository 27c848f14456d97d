#pragma once

#include <cstdint>
#include <memory>

#include "plat/MBuf.h"
#include "qvauth/AuthOffers.h"
#include "qvauth/CAuth.h"
#include "qvutil/SecNums.h"

namespace plat {
class Exception;
}

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qvauth {

// What the method exchange needs of the protocol object that frames it.
class CAuthProtoCallback {
 public:
  virtual ~CAuthProtoCallback();
  // The body of the message being processed (its type already read).
  virtual rdr::InStream& getInStream() = 0;
  virtual rdr::OutStream& startMsg(int type) = 0;
  virtual void endMsg(bool flush) = 0;
  virtual const plat::MBuf& getSessionId() = 0;
  virtual void flush() = 0;
  // Closes the connection with the error.
  virtual void fail(const plat::Exception& e) = 0;
  // The server declared authentication complete.
  virtual void authDone() = 0;
  // A method waits for its user, or no longer does (CConn::waitForUser).
  virtual void waitForUser(bool waiting) {}
};

// The client's side of the authentication-method exchange: the server
// offers methods (message 6), the client chooses one (message 7), the
// method runs its own messages (24), and the server either offers again or
// declares the exchange complete with an empty flag-0 message 6.
//
// The client takes the first offer, in the server's order, of a method on
// its own list that has a factory: the server orders its offers by its
// flows, the client's list only filters.
class CAuthProtoImpl : private CConn {
 public:
  CAuthProtoImpl(CAuthProtoCallback& callback, CAuthFactoryMgr* factories);
  ~CAuthProtoImpl() override;

  // The methods this client may use.
  void setAuthMethods(const qvutil::SecNums& methods) { methods_ = methods; }
  const qvutil::SecNums& authMethods() const { return methods_; }
  // Processes one message of the type (6 or 24); false when more data is
  // needed (the caller rewinds and calls again).
  bool processMsg(int msgType);

  int expectedMsgType() const { return expectMsgType_; }
  // The method chosen last, or 0.
  uint32_t chosenMethod() const { return chosen_; }
  bool methodRunning() const { return auth_ != nullptr; }

 private:
  bool processRequest();

  // CConn
  rdr::InStream& getInStream() override { return callback_.getInStream(); }
  rdr::OutStream& startMsg(int type) override { return callback_.startMsg(type); }
  void endMsg(bool flush) override { callback_.endMsg(flush); }
  void authDone(bool keep) override;
  void error(const plat::Exception& e) override { callback_.fail(e); }
  const plat::MBuf& sessionId() override { return callback_.getSessionId(); }
  void waitForUser(bool waiting) override { callback_.waitForUser(waiting); }

  CAuthProtoCallback& callback_;
  CAuthFactoryMgr* factories_;
  qvutil::SecNums methods_;
  AuthOffers offers_;
  std::unique_ptr<CAuth> auth_;
  // A finished method, kept until no call of it can still be running.
  std::unique_ptr<CAuth> finished_;
  int expectMsgType_;
  uint32_t chosen_ = 0;
  bool inMethod_ = false;
};

}  // namespace qvauth
