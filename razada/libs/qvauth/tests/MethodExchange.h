#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TrickleInStream.h"
#include "plat/MBuf.h"
#include "qvauth/CAuthProto.h"
#include "rdr/MemOutStream.h"

namespace qvauthtest {

// Deliveries of a trickle stream: what it holds comes at once and then it
// waits to be fed (and closed); or a byte at a time, each after a wait.
rdr::TrickleOptions heldBack();
rdr::TrickleOptions byteAtATime();

// A message the viewer sent: its type and body.
struct Sent {
  int type;
  std::vector<uint8_t> body;
};

// The client's method exchange as the protocol object runs it, over a
// server's bytes (u16 type, then the body, per message) that may arrive in
// parts: the type of each message is read, then the exchange runs on its
// body, resuming after every block. A test registers its method's factory
// with factories().
class MethodExchange : public qvauth::CAuthProtoCallback {
 public:
  MethodExchange(const std::vector<uint8_t>& bytes, size_t available, const rdr::TrickleOptions& o,
                 const qvutil::SecNums& methods);
  ~MethodExchange() override;

  // The rest of the server's bytes; nothing comes after them.
  void feed(const std::vector<uint8_t>& bytes, size_t from);
  // Runs on what has arrived; false when it waits for more.
  bool run();

  qvauth::CAuthFactoryMgr& factories() { return mgr_; }
  qvauth::CAuthProtoImpl& impl() { return impl_; }

  std::vector<Sent> sent;
  std::vector<std::string> failures;
  int done = 0;

 private:
  rdr::InStream& getInStream() override { return in_; }
  rdr::OutStream& startMsg(int type) override;
  void endMsg(bool flush) override;
  const plat::MBuf& getSessionId() override { return sessionId_; }
  void flush() override {}
  void fail(const plat::Exception& e) override;
  void authDone() override { done++; }

  rdr::TrickleInStream in_;
  std::unique_ptr<rdr::MemOutStream> out_;
  qvauth::CAuthFactoryMgr mgr_;
  qvauth::CAuthProtoImpl impl_;
  int type_ = -1;
  int sentType_ = -1;
  plat::MBuf sessionId_;
};

}  // namespace qvauthtest
