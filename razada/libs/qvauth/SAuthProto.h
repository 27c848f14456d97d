#pragma once

#include <memory>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr
namespace rfb {
class ConnClose;
class SSession;
}  // namespace rfb

namespace qvauth {

// What the server's authentication protocol needs of the protocol object
// that runs it inside the protected stream (messages 6, 7 and 24).
class SAuthProtoCallback {
 public:
  virtual ~SAuthProtoCallback();
  virtual rdr::InStream& authInStream() = 0;
  virtual rdr::OutStream& startAuthMsg(int type) = 0;
  virtual void endAuthMsg(bool flush) = 0;
  // The cipher's session id, which methods bind their proofs to.
  virtual const plat::MBuf& authBinding() = 0;
  // A flow completed; the session decides what the viewer may do.
  virtual void authenticated(std::unique_ptr<rfb::SSession> session) = 0;
  virtual const plat::StringSet& authIoProperties() = 0;
  // Ends the connection from outside message handling.
  virtual void authClose(const rfb::ConnClose& reason) = 0;
};

// The server's side of the authentication-method exchange. A flow list
// without steps completes in start, before any message.
class SAuthProto {
 public:
  virtual ~SAuthProto();
  virtual void start() = 0;
  // One message of the exchange after its type: false while more input is
  // needed.
  virtual bool processMsg(int type) = 0;
};

class SAuthProtoFactory {
 public:
  virtual ~SAuthProtoFactory();
  virtual std::unique_ptr<SAuthProto> create(SAuthProtoCallback& callback) = 0;
};

}  // namespace qvauth
