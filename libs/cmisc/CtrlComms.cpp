#include "cmisc/CtrlComms.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "product/Init.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace cmisc {

namespace {

plat::LogSrc vlog("CtrlComms");

}  // namespace

uint32_t ctrlCommsVersionWord() {
  unsigned parts[4] = {0, 0, 0, 0};
  const char* v = product::buildVersion();
  std::sscanf(v ? v : "", "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
  return (parts[0] & 0xff) << 24 | (parts[1] & 0xff) << 16 | (parts[2] & 0xff) << 8 |
         (parts[3] & 0xff);
}

plat::String ctrlCommsPath(int64_t pid) {
  return os::namedPipePath("CtrlComms", nullptr, nullptr, pid);
}

CtrlCommsListener::CtrlCommsListener() {
  // A process that was killed left its socket behind; nobody will ever
  // listen on it again.
  try {
    os::cleanNamedPipes("CtrlComms", nullptr);
  } catch (const plat::Exception& e) {
    vlog.debug("Stale control sockets not removed: %s", e.msg());
  }
  os::NamedPipeOptions options;
  options.ownerOnly = true;
  listener_ = std::make_unique<os::NamedPipeListener>(ctrlCommsPath(-1).c_str(), options);
  listener_->setAcceptor(this);
}

CtrlCommsListener::~CtrlCommsListener() {
  listener_->setAcceptor(nullptr);
  listener_.reset();
}

const char* CtrlCommsListener::path() const { return listener_->path(); }

void CtrlCommsListener::ioAccept(io::Io* io) {
  std::unique_ptr<io::Io> owned(io);
  try {
    os::namedPipeCredCheck(io, ::geteuid());
  } catch (const plat::Exception& e) {
    vlog.error("Control connection refused: %s", e.msg());
    return;
  }
  try {
    io->outStream()->writeU32(ctrlCommsVersionWord());
    io->outStream()->flush();
  } catch (const plat::SystemException& e) {
    // Each new process of ours connects to every live socket to tell it from
    // a killed one's, and goes at once: no fault.
    if (e.err() == EPIPE || e.err() == ECONNRESET)
      vlog.debug("A control connection went before its greeting: %s", e.msg());
    else
      vlog.error("Control connection failed: %s", e.msg());
    return;
  } catch (const plat::Exception& e) {
    vlog.error("Control connection failed: %s", e.msg());
    return;
  }
  commands_.ioAccept(owned.release());
}

CtrlCommsClient::CtrlCommsClient(const char* path, uid_t uid) {
  start(new os::UnixIo(path, -1, false), uid);
}

CtrlCommsClient::CtrlCommsClient(io::Io* io, uid_t uid) { start(io, uid); }

CtrlCommsClient::~CtrlCommsClient() = default;

void CtrlCommsClient::start(io::Io* io, uid_t uid) {
  channel_ = std::make_unique<io::MsgIpc>(nullptr, "CtrlComms", true);
  channel_->ioAccept(io);
  io->setTimeout(kTimeoutMs);
  const uint32_t word = io->inStream()->readU32();
  if (word != ctrlCommsVersionWord()) throw plat::Exception("Application version mismatch");
  os::namedPipeCredCheck(io, uid);
}

}  // namespace cmisc
