#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/FdManager.h"
#include "io/Io.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "plat/SecureString.h"
#include "plat/String.h"

namespace os {
class NamedPipeListener;
}
namespace rdr {
class InStream;
class MemOutStream;
class OutStream;
}  // namespace rdr

namespace entVwr {

// The address-book pipe "OrrinAbComms": the running address book listens on
// a local socket of its user, so that a later launch of the program hands
// its request over (named messages, after the version word the address book
// writes first) instead of opening a second address book.
//   "fg"               (empty)       the main window comes forward
//   "child"            (text8)       the launching process becomes that
//                                    server's connection process over this
//                                    very socket
//   "signInAndConnect" (text8)       read by the cloud modules; with none,
//                                    the address book connects at once
//   "cloudReloadCreds" (empty)       read by the cloud modules
//   "ssoUri"           (u32 + bytes) read by the cloud modules
// text8: one length byte, then the bytes. Other names nobody reads are
// ignored.
constexpr const char* kAbCommsName = "OrrinAbComms";
constexpr uint32_t kAbCommsVersion = 0x0ABC0335;
// The longest text8.
constexpr size_t kText8Max = 255;
// The longest "ssoUri" a reader takes.
constexpr uint32_t kSsoUriMax = 8192;

// The scheme of single sign-on's browser redirect.
constexpr const char* kSsoUrlScheme = "com.tessaly.tolmarviewer.sso";
// Whether the text is a URL of that scheme (letter case ignored).
bool isSsoRedirect(const char* url);

// The pipe's name for an X display: "OrrinAbComms-" and the display
// without its screen number, other characters than letters and digits as
// "_" (":1.0" gives "OrrinAbComms-_1"); with no display "OrrinAbComms". An
// address book answers only launches on its own display, whose requests
// (a window to bring forward, a session to show) belong there.
std::string abCommsName(const char* display);
// The socket's path: that name for $DISPLAY in the user's socket folder, or
// in the folder set for tests.
plat::String abCommsPath();
// Test builds only (qtmconnect reads it from its environment): a folder of
// the test's own, so that no other run's address book ever answers.
void setAbCommsDirForTest(const char* dir);

// A text longer than a text8 takes (kText8Max bytes).
class TooLongForPipe : public plat::Exception {
 public:
  TooLongForPipe();
  ~TooLongForPipe() override;
};

// Payload helpers of the messages; reading throws plat::Exception for a
// payload out of bounds, writing TooLongForPipe for a text it cannot hold.
plat::String readText8(rdr::InStream& in);
void writeText8(rdr::OutStream& out, const char* text);
// The redirect carries the authorization code: it is in wiped memory from
// the read on.
plat::SecureString readSsoUri(rdr::InStream& in);
void writeSsoUri(rdr::OutStream& out, const char* uri);

class AbComms;

// One accepted connection: "fg" and "child" are its own; other names go to
// the listener's shared readers, or are ignored.
class AbCommsConn : private io::MsgIpc::Callback, private io::MsgIpc::Reader {
 public:
  AbCommsConn(io::Io* io, AbComms* owner);
  ~AbCommsConn() override;
  io::MsgIpc& channel() { return channel_; }

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void msgIpcShutdown(io::MsgIpc* channel) override;

  AbComms* owner_;
  io::MsgIpc channel_;
};

// The listener of the address book.
class AbComms : private io::IoAcceptor {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void fg() = 0;
    // The launch's target and its socket, now the connection process's pipe.
    virtual void child(const char* target, io::IoHandle pipe) = 0;
    // A link's "signInAndConnect" that no module reads: this address book
    // has no account to sign in to, and the link must not be lost.
    virtual void connectNow(const char* server) = 0;
  };

  // Listens on `path` (empty: abCommsPath()); a failure is logged ("Not
  // listening: ...") and the address book goes on without its pipe.
  explicit AbComms(Callback* callback, const char* path = nullptr);
  ~AbComms() override;
  AbComms(const AbComms&) = delete;
  AbComms& operator=(const AbComms&) = delete;

  bool listening() const { return listener_ != nullptr; }
  // Whether an address-book pipe that this thread's loop serves listens on
  // the path: a client of it here would wait for a version word that this
  // very thread has to write.
  static bool listensHere(const char* path);
  void addReader(const char* name, io::MsgIpc::Reader* reader);
  void removeReader(io::MsgIpc::Reader* reader);
  size_t connections() const { return conns_.size(); }

  // Exposed for tests: what happens to a connection that arrives. Peers of
  // another user are closed before anything is read or written.
  void ioAccept(io::Io* io) override;

 private:
  friend class AbCommsConn;
  void remove(AbCommsConn* conn);

  Callback* callback_;
  std::unique_ptr<os::NamedPipeListener> listener_;
  std::map<std::string, io::MsgIpc::Reader*> readers_;
  std::vector<std::unique_ptr<AbCommsConn>> conns_;
};

// The connecting side: the version word within the time-out, then the peer
// must run as `uid`. Any failure throws plat::Exception and leaves nothing
// open. The owner writes on channel(), or takes the socket with releaseIo.
class AbCommsClient {
 public:
  static constexpr int32_t kTimeoutMs = 10000;
  // Waits until the socket is readable or the time-out passes; false when
  // it passed. Empty: io::waitForFd. Tests put a clock of their own here.
  using Wait = std::function<bool(int fd, int32_t timeoutMs)>;
  AbCommsClient(io::MsgIpc::Callback* callback, const char* path, uid_t uid,
                int32_t timeoutMs = kTimeoutMs, const Wait& wait = {});
  ~AbCommsClient();
  io::MsgIpc& channel() { return *channel_; }

 private:
  std::unique_ptr<io::MsgIpc> channel_;
};

// A client for code that runs before (or outside) the application loop: a
// select loop of its own serves its one connection.
class AbCommsClientHelper : public io::MsgIpc::Callback {
 public:
  AbCommsClientHelper(const char* path, uid_t uid, int32_t timeoutMs = AbCommsClient::kTimeoutMs,
                      const AbCommsClient::Wait& wait = {});
  ~AbCommsClientHelper() override;
  io::MsgIpc& channel() { return client_->channel(); }
  bool closed() const { return closed_; }
  // Sends one message (empty payload, or a text8, which is encoded before
  // anything of the message is written).
  void send(const char* name, const char* text8 = nullptr);
  // Sends one message with a payload encoded already.
  void send(const char* name, const rdr::MemOutStream& payload);

 private:
  void msgIpcShutdown(io::MsgIpc* channel) override { closed_ = true; }

  // Nested: the caller's thread may run a loop of its own already.
  io::FdSelectManager loop_{true};
  std::unique_ptr<AbCommsClient> client_;
  bool closed_ = false;
};

// What a later launch's hand-over came to.
enum class Handover {
  // No address book of this user answered as it should; the launch goes on
  // as if none ran.
  kNone,
  // "fg" alone: the address book came forward.
  kBroughtForward,
  // "fg" and "child": the socket is the server's connection process's pipe.
  kChild,
  // "fg" and a link's "signInAndConnect": the address book has the link.
  kSignInAndConnect,
  // The server does not fit the pipe's text8: nothing was sent, and the
  // launch connects by itself.
  kTooLong,
};
// A later launch hands its request to a running address book: "fg", then
// (with a server) "child", after which `pipe` holds the socket, now the
// connection process's pipe.
Handover handOverToAddressBook(const char* path, const char* server, io::IoHandle& pipe,
                               int32_t timeoutMs = AbCommsClient::kTimeoutMs,
                               const AbCommsClient::Wait& wait = {});
// A link's later launch: the running address book comes forward ("fg") and
// connects to the server once the person has signed in
// ("signInAndConnect"; without an account to sign in to, at once). Throws
// TooLongForPipe (nothing sent) for a server the pipe's text8 cannot hold,
// plat::Exception when no address book of this user took it.
void handOverSignInAndConnect(const char* path, const char* server,
                              int32_t timeoutMs = AbCommsClient::kTimeoutMs);
// The browser's sign-on redirect goes to the running address book as
// "ssoUri". Throws plat::Exception when no address book of this user took it
// or the URL is longer than kSsoUriMax.
void handOverSsoUri(const char* path, const char* uri,
                    int32_t timeoutMs = AbCommsClient::kTimeoutMs);

}  // namespace entVwr
