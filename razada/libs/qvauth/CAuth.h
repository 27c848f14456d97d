#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "plat/MBuf.h"
#include "qvauth/Auth.h"

namespace plat {
class Exception;
}

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qvauth {

// What a client method sees of its connection: the exchange's streams,
// the end of the method and the error path.
class CConn {
 public:
  virtual ~CConn();
  // The stream holding the body of the message being processed.
  virtual rdr::InStream& getInStream() = 0;
  // Opens a message of the type; the body goes to the stream answered.
  virtual rdr::OutStream& startMsg(int type) = 0;
  virtual void endMsg(bool flush) = 0;
  // The method has finished its part; keep false means it may not be
  // chosen again on this connection. The method object is released later,
  // never while its own call runs.
  virtual void authDone(bool keep) = 0;
  // Ends the connection with the error, from outside message processing
  // (a prompt's answer, for instance).
  virtual void error(const plat::Exception& e) = 0;
  // The cipher's 32-byte session id, which methods may bind to.
  virtual const plat::MBuf& sessionId() = 0;
  // The method waits for its user (a prompt is open): the server waits for
  // the answer, so its silence meanwhile is no sign of a dead handshake.
  virtual void waitForUser(bool waiting) {}
};

// A client authentication method.
class CAuth : public Auth {
 public:
  CAuth(uint32_t number, CConn& conn);
  ~CAuth() override;

  // The method's offer data from the server.
  virtual void start(rdr::InStream& data) {}
  // One message 24 from the server; false when more data is needed.
  virtual bool processMsg() = 0;

 protected:
  CConn& conn_;
  rdr::InStream& in_;
};

class CAuthFactoryMgr;

// Makes the method objects of one method number. Registered with its
// manager for its number while it exists.
class CAuthFactory {
 public:
  CAuthFactory(CAuthFactoryMgr* mgr, uint32_t number);
  virtual ~CAuthFactory();
  CAuthFactory(const CAuthFactory&) = delete;
  CAuthFactory& operator=(const CAuthFactory&) = delete;

  virtual std::unique_ptr<CAuth> create(uint32_t number, CConn& conn) = 0;

 private:
  CAuthFactoryMgr* mgr_;
  uint32_t number_;
};

// The session's method factories by number.
class CAuthFactoryMgr {
 public:
  CAuthFactoryMgr();
  ~CAuthFactoryMgr();
  CAuthFactoryMgr(const CAuthFactoryMgr&) = delete;
  CAuthFactoryMgr& operator=(const CAuthFactoryMgr&) = delete;

  // Maps the number to the factory, replacing an earlier one; null removes it.
  void registerFactory(uint32_t number, CAuthFactory* factory);
  // Removes every number mapped to the factory.
  void unregisterFactory(CAuthFactory* factory);
  bool isRegistered(uint32_t number) const { return factories_.contains(number); }
  // "Auth method %d not supported" for an unregistered number.
  std::unique_ptr<CAuth> create(uint32_t number, CConn& conn);

 private:
  std::map<uint32_t, CAuthFactory*> factories_;
};

}  // namespace qvauth
