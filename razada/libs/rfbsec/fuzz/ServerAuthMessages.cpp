// The server's reading of what a viewer sends to authenticate, below the
// session keys: the method messages 7 and 24 of versions 5 and 6 (user name
// and password, and a method that names another source), and the
// credentials of the RA2 types' user-name and password step on a 3.8
// connection. The first byte chooses: bit 0 the credentials, else the
// method messages, each a u8 type and a u16-length body.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/Timer.h"
#include "qvauth/SAuthProtoImpl.h"
#include "qvauth/SAuthUserPasswd.h"
#include "qvauth/SSessionWithPerms.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ConnClose.h"
#include "rfb/fuzz/FuzzServer.h"
#include "rfbsec/SSecTypeFactoryMgr.h"
#include "rfbsec/SSecTypeRA2.h"

namespace {

// A verifier with a single account, shared by both paths. Its name is the one the flows and
// verifierNames refer to.
class Table : public qvauth::UserPasswdVerifier {
 public:
  const char* name() const override { return "SystemAuth"; }
  bool needsUserName(const qvauth::SConn&) override { return true; }
  bool needsPassword(const qvauth::SConn&) override { return true; }
  std::unique_ptr<qvauth::SSession> verify(const qvauth::SConn&, const char* user,
                                           const char* password) override {
    // Both strings must match exactly; a null session stands for a refusal.
    if (std::strcmp(user, "alice") != 0 || std::strcmp(password, "secret") != 0) return nullptr;
    return std::make_unique<qvauth::SSessionWithPerms>(user, "SystemAuth",
                                                       qvauth::Permissions("d"));
  }
};

// Method 4 here: one byte, then a session from the source the byte picks.
class OtherSource : public qvauth::SAuth {
 public:
  explicit OtherSource(qvauth::SAuthConn& conn) : SAuth(4, conn) {}
  bool processMsg(int) override {
    // Zero leaves the method unfinished and gives no session. 1 yields a session from the source
    // the flows list for method 4, while 2 to 255 yield one from a source that no flow lists.
    uint8_t b = in().readU8();
    setDone(b != 0);
    if (b)
      conn_.authenticated(std::make_unique<qvauth::SSessionWithPerms>(
          nullptr, b == 1 ? "SingleSignOn" : "InteractiveSystemAuth", qvauth::Permissions("v")));
    return true;
  }
};

class OtherSourceFactory : public qvauth::SAuthFactory {
 public:
  explicit OtherSourceFactory(qvauth::SAuthFactoryMgr* mgr) : SAuthFactory(mgr, 4) {}
  std::unique_ptr<qvauth::SAuth> create(uint32_t, qvauth::SAuthConn& conn,
                                        const std::vector<uint8_t>&) override {
    return std::make_unique<OtherSource>(conn);
  }
};

// The protocol's view of a connection. The input is a pointer that methodMessages changes for each
// message, and a stored session ends its loop.
class Proto : public qvauth::SAuthProtoCallback {
 public:
  rdr::InStream& authInStream() override { return *in; }
  rdr::OutStream& startAuthMsg(int) override { return out; }
  // Replies are thrown away as soon as they are complete, so the buffer does not grow over a long
  // input.
  void endAuthMsg(bool) override { out.clear(); }
  const plat::MBuf& authBinding() override { return binding; }
  void authenticated(std::unique_ptr<rfb::SSession> s) override { session = std::move(s); }
  const plat::StringSet& authIoProperties() override { return plat::emptyStringSet(); }
  void authClose(const rfb::ConnClose&) override {}

  rdr::InStream* in = nullptr;
  rdr::MemOutStream out;
  plat::MBuf binding;
  std::unique_ptr<rfb::SSession> session;
};

void methodMessages(const uint8_t* data, size_t size) {
  Table table;
  qvauth::UserPasswdVerifierMgr verifiers;
  verifiers.registerVerifier(&table, true);
  qvauth::SAuthFactoryMgr mgr;
  qvauth::SAuthUserPasswdFactory up(&mgr, verifiers);
  OtherSourceFactory other(&mgr);
  // Three ways to get in: the password alone, the password followed by method 4, and method 4
  // alone.
  mgr.flows.append({{1, plat::String("SystemAuth")}});
  mgr.flows.append({{1, plat::String("SystemAuth")}, {4, plat::String("SingleSignOn")}});
  mgr.flows.append({{4, plat::String("SingleSignOn")}});
  Proto proto;
  // Stands in as the input whenever no message is being read, so that authInStream has a stream to
  // return during start as well.
  rdr::MemInStream empty(nullptr, 0);
  proto.in = &empty;
  qvauth::SAuthProtoImpl auth(proto, mgr);
  try {
    auth.start();
    rdr::MemInStream in(data, static_cast<int32_t>(size));
    // Three bytes are the smallest message, a type and a length with an empty body.
    while (in.nUnread() >= 3 && !proto.session) {
      int type = in.readU8();
      uint16_t len = in.readU16();
      // A length past the end is cut to the bytes left, so the last message may be shorter than it
      // claims.
      if (len > in.nUnread()) len = static_cast<uint16_t>(in.nUnread());
      // The body reads straight from the input's bytes, so its start is taken before the skip
      // moves on.
      rdr::MemInStream body(in.getPtr(), len);
      in.skip(len);
      proto.in = &body;
      auth.processMsg(type);
      // body ends with this round of the loop, so the pointer goes back to the stream that lasts.
      proto.in = &empty;
    }
  } catch (const plat::Exception&) {
    // Every refusal is an exception of the family.
  }
}

class Owner : public rfbfuzz::ServerOwner {
 public:
  // Registers itself for type 2, the one number offered below, and creates the user-name and
  // password step directly, with no key exchange ahead of it.
  class Plain : public rfbsec::SSecTypeFactory {
   public:
    Plain(rfbsec::SSecTypeFactoryMgr* mgr, qvauth::UserPasswdVerifier& v)
        : SSecTypeFactory(mgr), verifier_(v) {
      mgr->registerFactory(2, this);
    }
    std::unique_ptr<rfb::SSecType> create(uint32_t n, rfb::SProtoV4Down& proto) override {
      return std::make_unique<rfbsec::SSecTypeUserPasswd>(n, proto, verifier_);
    }

   private:
    qvauth::UserPasswdVerifier& verifier_;
  };

  Owner() {
    mgr.protectedOnly = false;
    mgr.offered = {2};
    mgr.verifierNames = {plat::String("SystemAuth")};
  }
  rfb::SSecTypeFactory* getSecTypeFactory(rfb::SConnection*) override { return &mgr; }

  Table table;
  rfbsec::SSecTypeFactoryMgr mgr;
  // Comes last because its constructor registers with mgr and keeps a reference to table, so both
  // must exist by then.
  Plain plain{&mgr, table};
};

void credentials(const uint8_t* data, size_t size) {
  plat::TimerManager timers(true);
  Owner owner;
  rfbfuzz::PipeIo pipe;
  // The connection is declared after the timers, the owner and the pipe, and is therefore
  // destroyed before them.
  std::unique_ptr<rfb::SConnection> conn = rfbfuzz::makeServer(owner, pipe);
  try {
    conn->start();
    // All the viewer's bytes are queued before the server runs, so it reads them without waiting
    // for a peer.
    pipe.toClient.out().writeBytes(data, static_cast<int32_t>(size));
    pipe.toClient.out().flush();
    rfbfuzz::run(*conn, pipe);
  } catch (const plat::Exception& e) {
    // An error closes the connection as part of the run, which exercises the closing path too.
    conn->closeWithError(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Only bit 0 counts, and the byte itself is not passed on: 2 goes to the method messages, 3 to
  // the credentials.
  if (data[0] & 1)
    credentials(data + 1, size - 1);
  else
    methodMessages(data + 1, size - 1);
  return 0;
}
