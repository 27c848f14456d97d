#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/MsgIpc.h"
#include "sso/Acceptor.h"

// The Kerberos acceptor across the root co-process's channel: "gss"
// requests (1 new context; 2 delete, u32 id; 3 accept, u32 id, u16 length
// and the token) each answered by one "gssResult" (0 error text; 1 u32 id;
// 2; 3 u16 length and the output token, u8 complete and, when complete,
// principal, user name, u32 flags, u8 count and the messages).
namespace sso {

constexpr int32_t kMaxGssName = 256;
constexpr int32_t kMaxGssMessage = 2048;

// Reads one "gss" request and writes its "gssResult" to `out`; a request
// that fails once read whole is answered with 0 and the text.
void serveGssRequest(GssAcceptorImpl& impl, rdr::InStream& in, rdr::OutStream& out);

// Reads one "gssResult" into `result`; the id for 1. plat::Exception with
// the co-process's text for 0.
uint8_t readGssResult(rdr::InStream& in, uint32_t& id, AcceptResult& result);

// The server program's acceptor: every call is one "gss" request, the
// answer waited for.
class GaiIpc : public GssAcceptorImpl, private io::MsgIpc::Reader {
 public:
  explicit GaiIpc(io::MsgIpc& channel);
  ~GaiIpc() override;
  uint32_t newContext() override;
  void deleteContext(uint32_t id) override;
  bool accept(uint32_t id, size_t length, const uint8_t* token, AcceptResult& out) override;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void request();

  io::MsgIpc& channel_;
  uint32_t id_ = 0;
  std::optional<std::string> error_;
  AcceptResult result_;
};

// The co-process's "gss" service.
class RootCoprocessGssBase : private io::MsgIpc::Reader {
 public:
  RootCoprocessGssBase(io::MsgIpc& channel, GssAcceptorImpl& impl);
  ~RootCoprocessGssBase() override;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  io::MsgIpc& channel_;
  GssAcceptorImpl& impl_;
};

// The service over acceptor contexts of its own.
class RootCoprocessGss : private GaiDirect, public RootCoprocessGssBase {
 public:
  explicit RootCoprocessGss(io::MsgIpc& channel);
  ~RootCoprocessGss() override;
};

// The acceptors of the co-process's own security code: Kerberos, on
// contexts of the factory's, each mapped account checked and made a
// session ("SingleSignOn", permissions "d").
class RootSecAcceptorFactory : public AcceptorFactory {
 public:
  RootSecAcceptorFactory();
  ~RootSecAcceptorFactory() override;
  std::vector<plat::String> packages() override;
  std::unique_ptr<Acceptor> createAcceptor(const qvauth::SConn* conn, const char* package) override;

  class RootGssAcceptor;

 private:
  GaiDirect impl_;
};

}  // namespace sso
