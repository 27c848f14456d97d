#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SecRelay.h"
#include "ServerAuthPair.h"
#include "V5Fixture.h"
#include "V5ServerSuite.h"
#include "intText/CAuthInteractiveText.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "io/TcpIo.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/CAuth.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rfb/CConnection.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CCipherRA4.h"
#include "rfbsec/CSecTypeFactoryMgr.h"
#include "rfbsec/CSecTypeRA2.h"

// The server program's side of the root co-process's security service:
// the channel "root" to a co-process, landed viewers on socket pairs and
// the server's relay of each (qtmserverdouble::RelayedViewer), all on one
// select loop of the test's thread.
namespace svrtest {

// The server's end of the channel: replies that no relay reads, in order.
struct RootEnd : io::MsgIpc::Reader {
  explicit RootEnd(int fd) : channel(nullptr, "root", true, true) {
    channel.ioAccept(new io::FdIo(fd, true));
    channel.addReader(nullptr, this);
  }
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    std::string payload;
    while (!in.atEnd()) payload += static_cast<char>(in.readU8());
    replies.emplace_back(name, payload);
    return true;
  }
  // A request and the one message that answers it.
  std::pair<std::string, std::string> ask(const char* name, const std::string& payload = "") {
    send(name, payload);
    channel.readMessage(nullptr);
    auto last = replies.back();
    return last;
  }
  void send(const char* name, const std::string& payload) {
    channel.writeMsg(name).writeBytes(payload.data(), static_cast<int32_t>(payload.size()));
    channel.endMsg(true);
  }
  io::MsgIpc channel;
  std::vector<std::pair<std::string, std::string>> replies;
};

// The viewer's answers to method 2's forms, in order, each a list of
// element id and text; every form shown is kept as its ids joined by " ".
struct ScriptedForms : intText::InteractiveTextPrompt {
  void prompt(const intText::UiForm& form, const char*, bool,
              intText::InteractiveTextPromptCallback* cb) override {
    std::string ids;
    for (const intText::UiElementPtr& e : form.elements)
      ids += (ids.empty() ? "" : " ") + std::string(e->id());
    shown.push_back(ids);
    if (next >= answers.size()) return;
    qvexpr::VariableMap map;
    for (const auto& [id, text] : answers[next])
      map[plat::String(id.c_str())].reset(new qvexpr::ExpressionStr(plat::String(text.c_str())));
    next++;
    cb->respond(map);
  }
  void finished() override { ends++; }
  std::vector<std::vector<std::pair<std::string, std::string>>> answers;
  size_t next = 0;
  std::vector<std::string> shown;
  int ends = 0;
};

// One landed viewer with the RA2 types, the RA4 suites (PSK among them)
// and methods 1 and 2, on a socket of its own.
struct Viewer : io::IoHandler {
  explicit Viewer(int fd) : io(std::make_unique<io::FdIo>(fd, true)) {
    for (uint32_t n : {5u, 6u, 13u, 129u, 130u, 133u}) secMgr.registerFactory(n, &ra2);
    cb.factory = &secMgr;
    cb.cipherFactory = &cmgr;
    cb.authFactory = &authMgr;
    cb.authMethods = {qvauth::authMethodUserPasswd};
    picture = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(),
                                                        rfb::Rect(0, 0, 64, 48));
    handler = std::make_unique<rfb::RenderingHandler>(picture.get());
    cb.renderingHandler = handler.get();
    prompt.password = "secret";
  }
  ~Viewer() override {
    io->setHandler(nullptr, false);
    conn.reset();
  }
  void start(rfb::Version v) {
    conn = std::make_unique<rfb::CConnection>(&cb);
    conn->accept(io.get());
    conn->setVersion(v);
    conn->startProtocol();
    io->setHandler(this, true);
  }
  void ioReadable(io::Io*) override {
    if (!conn) return;
    try {
      while (conn->processMsg()) {
      }
    } catch (const plat::Exception& e) {
      conn->closeWithError(e);
    }
  }
  void ioShutdown(io::Io*) override {}
  bool normal() const { return conn && conn->state() == rfb::CConnection::kNormal; }
  bool closed() const { return conn && conn->state() == rfb::CConnection::kClosed; }

  std::unique_ptr<io::FdIo> io;
  rfbsectest::AcceptingVerifier verifier;
  rfbsectest::CountingPrompt prompt;
  rfbsectest::MemoryKeyStore keys{&rfbsectest::viewerKey()};
  rfbsec::CSecTypeRA2Factory ra2{&verifier, &keys, &prompt};
  rfbsec::CSecTypeFactoryMgr secMgr;
  rfbsec::CCipherFactoryMgr cmgr;
  rfbsec::CCipherRA4Factory ra4{&cmgr, &verifier, &rfbsectest::viewerKey()};
  rfbsec::CCipherRA4neFactory ra4ne{&cmgr, &verifier, &rfbsectest::viewerKey()};
  rfbsec::CCipherRA4PskFactory ra4Psk{&cmgr, &verifier, &rfbsectest::viewerKey()};
  qvauth::CAuthFactoryMgr authMgr;
  qvauth::CAuthUserPasswdFactory userPasswd{&authMgr, &prompt};
  ScriptedForms forms;
  intText::CAuthInteractiveTextFactory interactive{&authMgr, &forms};
  rfbtest::RecordingCallback cb;
  std::unique_ptr<rfb::ManagedPixelBuffer> picture;
  std::unique_ptr<rfb::RenderingHandler> handler;
  std::unique_ptr<rfb::CConnection> conn;
};

// What "SecIpc" offers at a version: one security type at 3.x and 4.x, one
// suite at 5.0, method 1 through "SystemAuth".
inline qtmserverdouble::SecOffer offerOf(uint32_t secType, uint32_t suite) {
  qtmserverdouble::SecOffer o;
  if (secType) o.secTypes = {secType};
  o.verifierNames = {"SystemAuth"};
  if (suite) o.suites = {suite};
  o.flows = {{{1u, "SystemAuth"}}};
  return o;
}

// Viewers and the server's relays on one loop; every relay event is kept
// as "<name> <fields...>".
class RelayLoop {
 public:
  explicit RelayLoop(io::MsgIpc& root) : root_(root) {}

  Viewer& connect(const std::string& name, qtmserverdouble::SecOffer offer, rfb::Version v,
                  const std::function<void(Viewer&)>& prepare = nullptr) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw plat::Exception("sp");
    viewers_.push_back(std::make_unique<Viewer>(fds[1]));
    Viewer& viewer = *viewers_.back();
    if (prepare) prepare(viewer);
    addRelay(fds[0], name, std::move(offer));
    viewer.start(v);
    return viewer;
  }
  // The same over loopback TCP from the address `from` (any of 127/8): the
  // relay reads the viewer's address from its socket, as the server does.
  Viewer& connectFrom(const char* from, const std::string& name, qtmserverdouble::SecOffer offer,
                      rfb::Version v, const std::function<void(Viewer&)>& prepare = nullptr) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0)
      throw plat::SystemException("listen", errno);
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    inet_pton(AF_INET, from, &own.sin_addr);
    if (bind(client, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        ::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
      throw plat::SystemException("connect", errno);
    int served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (served < 0) throw plat::SystemException("accept", errno);
    viewers_.push_back(std::make_unique<Viewer>(client));
    Viewer& viewer = *viewers_.back();
    if (prepare) prepare(viewer);
    addRelay(new io::TcpIo(served, true), name, std::move(offer));
    viewer.start(v);
    return viewer;
  }
  // A viewer that is only a socket: the test writes its bytes on the end it
  // gets (non-blocking, closed with the loop).
  int connectRaw(const std::string& name, qtmserverdouble::SecOffer offer) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw plat::Exception("sp");
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    rawEnds_.push_back(fds[1]);
    addRelay(fds[0], name, std::move(offer));
    return fds[1];
  }
  ~RelayLoop() {
    relays_.clear();
    for (int fd : rawEnds_) close(fd);
  }
  qtmserverdouble::RelayedViewer& relay(size_t i) { return *relays_.at(i); }

  // Turns the loop until done answers true or 30 s have passed.
  bool runUntil(const std::function<bool()>& done) {
    // By the clock: a closed viewer's socket keeps the loop's turns short.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) {
      pump_.drain();
      if (!done()) loop_.runOnce(50);
    }
    return done();
  }
  // The relay of the name has ended (after its outcome, when one came).
  bool relayEnded(const std::string& name) const {
    for (const std::string& e : events)
      if (e.rfind(name + " closed ", 0) == 0) return true;
    return false;
  }
  bool has(const std::string& event) const {
    for (const std::string& e : events)
      if (e == event) return true;
    return false;
  }
  std::string joined() const {
    std::string all;
    for (const std::string& e : events) all += e + "; ";
    return all;
  }

  std::vector<std::string> events;

 private:
  void addRelay(int fd, const std::string& name, qtmserverdouble::SecOffer offer) {
    addRelay(new io::FdIo(fd, true), name, std::move(offer));
  }
  void addRelay(io::Io* viewer, const std::string& name, qtmserverdouble::SecOffer offer) {
    relays_.push_back(std::make_unique<qtmserverdouble::RelayedViewer>(
        viewer, root_, name, std::move(offer),
        [this, name](const std::vector<std::string>& fields) {
          std::string line = name;
          for (const std::string& f : fields) line += " " + f;
          events.push_back(line);
        }));
  }

  io::MsgIpc& root_;
  io::FdSelectManager loop_{true};
  qtmserverdouble::ChannelPump pump_{root_};
  std::vector<std::unique_ptr<Viewer>> viewers_;
  std::vector<std::unique_ptr<qtmserverdouble::RelayedViewer>> relays_;
  std::vector<int> rawEnds_;
};

}  // namespace svrtest
