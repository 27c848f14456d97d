// "-root": the server program as qtmserver-root runs it, as the user who
// started it, with its channel "root" to the root co-process on the
// descriptor that ROOT_COPROCESS_FD names.
// Script keys (role "root"):
//   send.<n>=<name>\t<payload in hex>  requests sent in the order of n, each
//                                      waiting for one message in answer
//   wait=stdin|none                    stdin (default): keep the channel open
//                                      until standard input ends
//   relay=1                            then serve viewers on loopback TCP,
//                                      relaying their security phase to the
//                                      co-process (SecRelay.h), until
//                                      standard input ends
//   relay.secTypes, relay.suites       comma-separated numbers "SecIpc" offers
//   relay.properties                   tab-separated connection properties
//   open=<n>                           after the sends: n "SecIpc" (the relay's
//                                      offer at 3.8, names open<i>) that
//                                      nothing is relayed to, each followed
//                                      by an empty message to open0 and its
//                                      answer (not recorded), then
//                                      "GetPublicKey" and its reply
//   printer.queue=<name>               then, as for a viewer connection that
//                                      offers its printer, add that CUPS
//                                      queue (print::getAddRemPrinter), take
//                                      the jobs handed over on its socket
//                                      until standard input ends, then
//                                      remove the queue
//   printer.ppd, printer.format        the printer's description and the
//                                      format ("ZRLE", "PS" or "PDF")
//   printer.socket                     the socket's name (default "print0")
// Records: "root ids <ruid> <euid> <suid> <rgid> <egid> <sgid> <groups>",
// "root fdVar <descriptor>|unset" (what ROOT_COPROCESS_FD named), "root fd
// <n> <target>" for each open
// descriptor, "root env <NAME=value>" for each variable, "root child <pid>"
// for each process it started before it was the server (the co-process),
// "root reply <name> <payload in
// hex>", "root opened <n>", "root listening <port>", "root viewer <name>
// <event...>" (the relay's events), "root printer added|removed <result>
// <status in hex>", "root printer job <description path>", "root end" and
// "root error <text>".
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DoubleScript.h"
#include "Roles.h"
#include "SecRelay.h"
#include "StatusMenuPeer.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/Listener.h"
#include "io/MsgIpc.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "print/AddRemPrinter.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"
#include "sysauth/RootHelperIpc.h"

extern char** environ;

namespace qtmserverdouble {

namespace {

constexpr const char* kRole = "root";

void recordIds(Double& d) {
  uid_t ru, eu, su;
  gid_t rg, eg, sg;
  getresuid(&ru, &eu, &su);
  getresgid(&rg, &eg, &sg);
  gid_t groups[64];
  const int n = getgroups(64, groups);
  std::string list;
  for (int i = 0; i < n; i++) list += (i ? "," : "") + std::to_string(groups[i]);
  d.record({kRole, "ids", std::to_string(ru), std::to_string(eu), std::to_string(su),
            std::to_string(rg), std::to_string(eg), std::to_string(sg), list});
}

// Listed before anything of the double's own is open.
void recordFds(Double& d) {
  std::vector<std::pair<int, std::string>> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd == dirfd(dir)) continue;
    char target[PATH_MAX];
    const ssize_t n = readlinkat(dirfd(dir), e->d_name, target, sizeof target - 1);
    fds.emplace_back(fd, n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string());
  }
  closedir(dir);
  for (const auto& [fd, target] : fds) d.record({kRole, "fd", std::to_string(fd), target});
}

// The processes this one started before it became the server: the
// co-process.
void recordChildren(Double& d) {
  DIR* dir = opendir("/proc");
  if (!dir) return;
  const std::string self = std::to_string(getpid());
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(line.substr(paren + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) d.record({kRole, "child", e->d_name});
  }
  closedir(dir);
}

// Every message that comes, as it came.
struct Replies : io::MsgIpc::Reader {
  explicit Replies(Double& d) : d_(d) {}
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    std::string payload;
    while (!in.atEnd()) payload += static_cast<char>(in.readU8());
    d_.record({kRole, "reply", name, toHex(payload)});
    return true;
  }
  Double& d_;
};

// Standard input has ended (or failed).
bool stdinEnded() {
  pollfd p{0, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char buf[256];
  const ssize_t n = read(0, buf, sizeof buf);
  return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
}

// What the script's relay offers in "SecIpc".
SecOffer relayOffer(Double& d) {
  SecOffer offer;
  offer.secTypes = numberList(d.get(kRole, "relay.secTypes", ""));
  offer.suites = numberList(d.get(kRole, "relay.suites", ""));
  const std::string properties = d.get(kRole, "relay.properties", "");
  if (!properties.empty()) offer.properties = splitFields(properties);
  offer.verifierNames = {"SystemAuth"};
  offer.flows = {{{1u, "SystemAuth"}}};
  return offer;
}

// A server that opens viewers' phases and never goes on with them. After
// each "SecIpc" the first phase is sent an empty relayed message, and the
// answers up to its own are read before the next: one request in flight at
// a time, so that neither side ever waits on a full socket while the other
// does.
void openPhases(Double& d, io::MsgIpc& channel, long count) {
  struct Ignore : io::MsgIpc::Reader {
    bool readMsg(const char*, rdr::InStream&, io::MsgIpc*) override { return true; }
  } pings;
  const std::string first = "open0";
  channel.addReader(first.c_str(), &pings);
  const SecOffer offer = relayOffer(d);
  rfb::SConnection conn(nullptr);
  conn.setVersion(rfb::Version(3, 8));
  conn.setPeerVersion(rfb::Version(3, 8));
  conn.setState(rfb::SConnection::kSecurity);
  for (long i = 0; i < count; i++) {
    writeSecIpc(channel, "open" + std::to_string(i), conn, offer);
    channel.writeMsg(first.c_str()).writeU8(0);
    channel.endMsg(true);
    channel.waitForMsg(first.c_str());
  }
  channel.removeReader(&pings);
  channel.writeMsg("GetPublicKey");
  channel.endMsg(true);
  channel.waitForMsg("GetPublicKeyReply");
  d.record({kRole, "opened", std::to_string(count)});
}

// Viewers on loopback TCP, each relayed to the co-process as it comes.
class Relays : public io::IoAcceptor {
 public:
  Relays(Double& d, io::MsgIpc& channel) : d_(d), channel_(channel), offer_(relayOffer(d)) {}
  void ioAccept(io::Io* io) override {
    const std::string name = "viewer" + std::to_string(relays_.size() + 1);
    d_.record({kRole, "viewer", name, "connected"});
    relays_.push_back(std::make_unique<RelayedViewer>(
        io, channel_, name, offer_, [this, name](const std::vector<std::string>& fields) {
          std::vector<std::string> line{kRole, "viewer", name};
          line.insert(line.end(), fields.begin(), fields.end());
          d_.record(line);
        }));
  }

 private:
  Double& d_;
  io::MsgIpc& channel_;
  SecOffer offer_;
  std::vector<std::unique_ptr<RelayedViewer>> relays_;
};

void serveViewers(Double& d, io::MsgIpc& channel) {
  io::FdSelectManager loop;
  Relays relays(d, channel);
  io::TcpListener listener(0, AF_INET, true);
  listener.setAcceptor(&relays);
  d.record({kRole, "listening", std::to_string(listener.ownInfo().port())});
  ChannelPump pump(channel);
  while (!stdinEnded()) {
    pump.drain();
    loop.runOnce(50);
  }
}

std::string hexStatus(uint32_t status) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(status));
  return text;
}

// The description path one hand-over carries (a u32 length, then the
// path), or empty when the back end sent something else.
std::string takeJob(int listener) {
  const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return "";
  std::string got;
  char buf[512];
  for (;;) {
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1) break;
    const ssize_t n = read(c, buf, sizeof buf);
    if (n <= 0 || got.size() > 4 + PATH_MAX) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(c);
  if (got.size() < 4) return "";
  const uint32_t length = uint32_t(uint8_t(got[0])) << 24 | uint32_t(uint8_t(got[1])) << 16 |
                          uint32_t(uint8_t(got[2])) << 8 | uint8_t(got[3]);
  return got.size() == 4 + size_t(length) ? got.substr(4) : "";
}

// What the server does for a viewer connection that offers its printer:
// the connection's queue added, the jobs its socket gets taken while the
// connection lasts (here: until standard input ends), then the queue
// removed.
void servePrinter(Double& d, const std::string& queue) {
  const std::string socketName = d.get(kRole, "printer.socket", "print0");
  const std::string uid = std::to_string(::geteuid());
  const plat::String path = os::tmpPipePath(socketName.c_str(), uid.c_str(), "print", 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (std::strlen(path.get()) >= sizeof sa.sun_path)
    throw plat::Exception("printer: socket path too long");
  std::strcpy(sa.sun_path, path.get());
  ::unlink(path.get());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listener, 4) != 0) {
    const int err = errno;
    if (listener >= 0) close(listener);
    throw plat::SystemException("printer: listen", err);
  }
  print::AddRemPrinter& queues = print::getAddRemPrinter();
  const bool added = queues.addPrinter(
      queue.c_str(), "Viewer's printer", d.get(kRole, "printer.ppd", "").c_str(),
      (uid + "@" + socketName).c_str(), "all", d.get(kRole, "printer.format", "PDF").c_str());
  d.record({kRole, "printer", "added", added ? "1" : "0", hexStatus(queues.status())});
  if (added) {
    for (;;) {
      pollfd p[2] = {{listener, POLLIN, 0}, {0, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[0].revents & POLLIN) d.record({kRole, "printer", "job", takeJob(listener)});
      if (p[1].revents && stdinEnded()) break;
    }
    const bool removed = queues.removePrinter(queue.c_str());
    d.record({kRole, "printer", "removed", removed ? "1" : "0", hexStatus(queues.status())});
  }
  close(listener);
  ::unlink(path.get());
}

}  // namespace

int runRoot(Double& d, os::ArgCursor&) {
  recordFds(d);
  recordIds(d);
  // Taken out of the environment before main, as the server's start-up
  // code does.
  const int fd = sysauth::rootHelperFd();
  d.record({kRole, "fdVar", fd >= 0 ? std::to_string(fd) : "unset"});
  for (char** e = environ; e && *e; e++) d.record({kRole, "env", *e});
  if (fd < 0) {
    d.record({kRole, "end"});
    return 0;
  }
  try {
    recordChildren(d);
    Replies replies(d);
    // The process's one channel, which the queue manager shares; as root
    // (no channel then) one of the role's own.
    std::unique_ptr<io::MsgIpc> own;
    io::MsgIpc* shared = sysauth::getRootHelperIpc();
    if (!shared) {
      own = std::make_unique<io::MsgIpc>(nullptr, "root", true);
      own->ioAccept(new io::FdIo(fd, true));
      shared = own.get();
    }
    io::MsgIpc& channel = *shared;
    channel.addReader(nullptr, &replies);
    // The shared channel outlives this reader.
    struct Unhook {
      io::MsgIpc& channel;
      Replies& replies;
      ~Unhook() { channel.removeReader(&replies); }
    } unhook{channel, replies};
    // In the order of n as a number: send.10 comes after send.9.
    std::vector<std::pair<long, std::string>> sends;
    for (const auto& [n, request] : d.withPrefix(kRole, "send."))
      sends.emplace_back(std::strtol(n.c_str(), nullptr, 10), request);
    std::sort(sends.begin(), sends.end());
    for (const auto& [n, request] : sends) {
      const size_t tab = request.find('\t');
      const std::string name = request.substr(0, tab);
      const std::string payload = tab == std::string::npos ? "" : fromHex(request.substr(tab + 1));
      rdr::OutStream& out = channel.writeMsg(name.c_str());
      out.writeBytes(payload.data(), static_cast<int32_t>(payload.size()));
      channel.endMsg(true);
      channel.readMessage(nullptr);
    }
    if (const long open = std::strtol(d.get(kRole, "open", "0").c_str(), nullptr, 10); open > 0)
      openPhases(d, channel, open);
    const std::string queue = d.get(kRole, "printer.queue", "");
    if (!queue.empty()) {
      servePrinter(d, queue);
    } else if (d.get(kRole, "relay", "0") == "1") {
      serveViewers(d, channel);
    } else if (d.get(kRole, "wait", "stdin") == "stdin") {
      char buf[256];
      for (;;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
      }
    }
  } catch (plat::Exception& e) {
    d.record({kRole, "error", e.msg()});
    return 1;
  }
  d.record({kRole, "end"});
  return 0;
}

}  // namespace qtmserverdouble
