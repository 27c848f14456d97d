#include "entVwr/AbComms.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "vwr/ServerRec.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("AbComms");

// The listening pipes of this process (tests may make several), with the
// thread whose loop serves each.
std::mutex gListenersLock;
std::vector<std::pair<const AbComms*, std::thread::id>> gListeners;

void listenersHere(bool add, const AbComms* comms) {
  std::lock_guard<std::mutex> hold(gListenersLock);
  if (add) {
    gListeners.emplace_back(comms, std::this_thread::get_id());
    return;
  }
  gListeners.erase(std::remove_if(gListeners.begin(), gListeners.end(),
                                  [comms](const auto& l) { return l.first == comms; }),
                   gListeners.end());
}

std::string& testDir() {
  static std::string dir;
  return dir;
}

}  // namespace

std::string abCommsName(const char* display) {
  std::string name = kAbCommsName;
  if (!display || !*display) return name;
  // "host:N.S" and "host:N" are one display: the screen number goes.
  std::string d = display;
  const size_t colon = d.rfind(':');
  const size_t dot = d.find('.', colon == std::string::npos ? 0 : colon);
  if (colon != std::string::npos && dot != std::string::npos) d.resize(dot);
  // The socket's name stays short and of plain characters ("." separates
  // the parts of a socket name).
  if (d.size() > 32) d.resize(32);
  name += '-';
  for (const char c : d) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

plat::String abCommsPath() {
  const std::string name = abCommsName(std::getenv("DISPLAY"));
  if (!testDir().empty())
    return plat::String(plat::DString("%s/%s", testDir().c_str(), name.c_str()).c_str());
  return os::namedPipePath(name.c_str(), nullptr, nullptr, 0);
}

void setAbCommsDirForTest(const char* dir) { testDir() = dir ? dir : ""; }

TooLongForPipe::TooLongForPipe() : plat::Exception("Too long for the address-book pipe") {
  setType("TooLongForPipe");
}
TooLongForPipe::~TooLongForPipe() = default;

plat::String readText8(rdr::InStream& in) {
  const uint8_t n = in.readU8();
  return in.readStringBytes(n);
}

void writeText8(rdr::OutStream& out, const char* text) {
  const size_t n = text ? std::char_traits<char>::length(text) : 0;
  if (n > kText8Max) throw TooLongForPipe();
  out.writeU8(static_cast<uint8_t>(n));
  out.writeBytes(text, static_cast<int32_t>(n));
}

plat::SecureString readSsoUri(rdr::InStream& in) {
  const uint32_t n = in.readU32();
  if (n > kSsoUriMax) throw plat::Exception(plat::DString("ssoUri of %u bytes refused", n).c_str());
  // Wiped also when the read stops half-way (the rest has not arrived yet).
  plat::MBuf buf;
  buf.setSecure(true);
  buf.assign(0, nullptr, static_cast<int32_t>(n) + 1);
  in.copyBytes(buf.data(), static_cast<int32_t>(n));
  buf[static_cast<int32_t>(n)] = 0;
  // The string's own wipe stops at the first NUL: what follows one goes now.
  const size_t len = std::strlen(reinterpret_cast<const char*>(buf.data()));
  plat::secureZero(buf.data() + len, n - len);
  return plat::SecureString(plat::String::adopt(reinterpret_cast<char*>(buf.release())));
}

void writeSsoUri(rdr::OutStream& out, const char* uri) {
  const size_t n = std::char_traits<char>::length(uri);
  out.writeU32(static_cast<uint32_t>(n));
  out.writeBytes(uri, static_cast<int32_t>(n));
}

AbComms::Callback::~Callback() = default;

AbComms::AbComms(Callback* callback, const char* path) : callback_(callback) {
  try {
    const plat::String where = path && *path ? plat::String(path) : abCommsPath();
    auto listener = std::make_unique<os::NamedPipeListener>(where.c_str(), os::NamedPipeOptions());
    listener->setAcceptor(this);
    listener_ = std::move(listener);
    listenersHere(true, this);
    vlog.info("Listening on %s", listener_->path());
  } catch (const plat::Exception& e) {
    vlog.info("Not listening: %s", e.msg());
  }
}

AbComms::~AbComms() {
  if (listener_) listenersHere(false, this);
  while (!conns_.empty()) conns_.erase(conns_.begin());
  readers_.clear();
  if (listener_) listener_->setAcceptor(nullptr);
  listener_.reset();
}

bool AbComms::listensHere(const char* path) {
  std::lock_guard<std::mutex> hold(gListenersLock);
  return std::any_of(gListeners.begin(), gListeners.end(), [path](const auto& l) {
    return l.second == std::this_thread::get_id() &&
           !std::strcmp(l.first->listener_->path(), path ? path : "");
  });
}

void AbComms::addReader(const char* name, io::MsgIpc::Reader* reader) {
  readers_[name] = reader;
  for (auto& c : conns_) c->channel().addReader(name, reader);
}

void AbComms::removeReader(io::MsgIpc::Reader* reader) {
  for (auto it = readers_.begin(); it != readers_.end();)
    it = it->second == reader ? readers_.erase(it) : std::next(it);
  for (auto& c : conns_) c->channel().removeReader(reader);
}

void AbComms::ioAccept(io::Io* io) {
  std::unique_ptr<io::Io> owned(io);
  // "child" makes the peer the connection process of a saved record (with
  // its password), and other messages act on the account: another user's
  // process is sent away before it can say anything.
  try {
    os::namedPipeCredCheck(io, ::geteuid());
  } catch (const plat::Exception& e) {
    vlog.error("Refused a connection: %s", e.msg());
    return;
  }
  vlog.info("connected: %s", io->displayName());
  try {
    io->outStream()->writeU32(kAbCommsVersion);
    io->outStream()->flush();
  } catch (const plat::Exception& e) {
    vlog.error("Lost a connection: %s", e.msg());
    return;
  }
  auto conn = std::make_unique<AbCommsConn>(owned.release(), this);
  for (const auto& r : readers_) conn->channel().addReader(r.first.c_str(), r.second);
  conns_.push_back(std::move(conn));
}

void AbComms::remove(AbCommsConn* conn) {
  auto it = std::find_if(conns_.begin(), conns_.end(),
                         [conn](const std::unique_ptr<AbCommsConn>& c) { return c.get() == conn; });
  if (it != conns_.end()) conns_.erase(it);
}

AbCommsConn::AbCommsConn(io::Io* io, AbComms* owner)
    : owner_(owner), channel_(this, "AbComms", false) {
  channel_.addReader("fg", this);
  channel_.addReader("child", this);
  // Names without a reader of their own come here and are ignored.
  channel_.addReader(nullptr, this);
  channel_.ioAccept(io);
}

AbCommsConn::~AbCommsConn() { channel_.removeReader(this); }

bool AbCommsConn::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  const std::string msg = name ? name : "";
  if (msg == "fg") {
    owner_->callback_->fg();
  } else if (msg == "child") {
    const plat::String target = readText8(in);
    io::IoHandle pipe(channel_.releaseIo());
    AbComms* owner = owner_;
    // Its socket is the connection process's now: this connection has
    // nothing left to read and goes (the channel allows that mid-message).
    owner->remove(this);
    owner->callback_->child(target.c_str(), std::move(pipe));
  } else if (msg == "signInAndConnect") {
    // Here only when no module reads it.
    owner_->callback_->connectNow(readText8(in).c_str());
  }
  return true;
}

void AbCommsConn::msgIpcShutdown(io::MsgIpc*) { owner_->remove(this); }

AbCommsClient::AbCommsClient(io::MsgIpc::Callback* callback, const char* path, uid_t uid,
                             int32_t timeoutMs, const Wait& wait) {
  auto channel = std::make_unique<io::MsgIpc>(callback, "AbCommsClient", true);
  std::unique_ptr<os::UnixIo> io(new os::UnixIo(path, -1, false));
  io->setTimeout(timeoutMs);
  const bool ready =
      wait ? wait(io->fd(), timeoutMs) : io::waitForFd(io->fd(), timeoutMs, true, false);
  if (!ready) throw plat::TimedOut("Timed out");
  const uint32_t word = io->inStream()->readU32();
  if (word != kAbCommsVersion)
    throw plat::Exception(
        plat::DString("AbComms version mismatch %x instead of %x", word, kAbCommsVersion).c_str());
  os::namedPipeCredCheck(io.get(), uid);
  channel->ioAccept(io.release());
  channel_ = std::move(channel);
}

AbCommsClient::~AbCommsClient() = default;

AbCommsClientHelper::AbCommsClientHelper(const char* path, uid_t uid, int32_t timeoutMs,
                                         const AbCommsClient::Wait& wait)
    : client_(std::make_unique<AbCommsClient>(this, path, uid, timeoutMs, wait)) {}

AbCommsClientHelper::~AbCommsClientHelper() { client_.reset(); }

void AbCommsClientHelper::send(const char* name, const char* text8) {
  rdr::MemOutStream payload;
  if (text8) writeText8(payload, text8);
  send(name, payload);
}

void AbCommsClientHelper::send(const char* name, const rdr::MemOutStream& payload) {
  rdr::OutStream& out = channel().writeMsg(name);
  out.writeBytes(payload.data(), payload.length());
  channel().endMsg(true);
}

Handover handOverToAddressBook(const char* path, const char* server, io::IoHandle& pipe,
                               int32_t timeoutMs, const AbCommsClient::Wait& wait) {
  try {
    // Encoded before "fg": the address book hears all of it or nothing.
    rdr::MemOutStream target;
    if (server) writeText8(target, server);
    AbCommsClientHelper helper(path, ::geteuid(), timeoutMs, wait);
    helper.send("fg");
    if (!server) {
      vlog.info("Brought existing viewer to foreground");
      return Handover::kBroughtForward;
    }
    helper.send("child", target);
    pipe = io::IoHandle(helper.channel().releaseIo());
    // The time-out was the version word's; the pipe waits as long as its
    // session lives.
    pipe.get()->setTimeout(-1);
    return Handover::kChild;
  } catch (const TooLongForPipe&) {
    return Handover::kTooLong;
  } catch (const plat::Exception& e) {
    vlog.debug("No address book at %s: %s", path, e.msg());
    return Handover::kNone;
  }
}

bool isSsoRedirect(const char* url) {
  const size_t n = strlen(kSsoUrlScheme);
  return url && strncasecmp(url, kSsoUrlScheme, n) == 0 && url[n] == ':';
}

void handOverSignInAndConnect(const char* path, const char* server, int32_t timeoutMs) {
  // Encoded before "fg": the address book hears all of it or nothing.
  rdr::MemOutStream payload;
  writeText8(payload, server);
  AbCommsClientHelper helper(path, ::geteuid(), timeoutMs);
  helper.send("fg");
  helper.send("signInAndConnect", payload);
  vlog.info("Handed %s to the address book, to connect after signing in",
            vwr::maskedAddress(server).c_str());
}

void handOverSsoUri(const char* path, const char* uri, int32_t timeoutMs) {
  if (strlen(uri) > kSsoUriMax) throw plat::Exception("The sign-in address is too long");
  AbCommsClientHelper helper(path, ::geteuid(), timeoutMs);
  rdr::OutStream& out = helper.channel().writeMsg("ssoUri");
  writeSsoUri(out, uri);
  helper.channel().endMsg(true);
  // The address is a secret's carrier: its values stay out of the log.
  vlog.info("Handed the sign-in redirect to the address book");
}

}  // namespace entVwr
