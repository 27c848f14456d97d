#include "io/Ipc.h"

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace io {

namespace {
plat::LogSrc vlog("Ipc");
}

Ipc::Callback::~Callback() = default;

Ipc::Ipc(const char* name, Callback* callback, bool blocking)
    : name_(name ? name : ""), callback_(callback), out_(&discard_), blocking_(blocking) {}

Ipc::~Ipc() {
  if (deleted_) *deleted_ = true;
  close();
}

void Ipc::applyMode() {
  if (blocking_) {
    io_->setHandler(nullptr, false);
    in_->setRewindable(false);
  } else {
    io_->setHandler(this, true);
    in_->setRewindable(true);
  }
}

void Ipc::ioAccept(Io* io) {
  PLAT_ASSERT(!io_);
  io_ = io;
  in_ = io->inStream();
  out_ = io->outStream();
  applyMode();
}

void Ipc::setBlocking(bool blocking) {
  blocking_ = blocking;
  if (io_) applyMode();
}

Io* Ipc::detach() {
  Io* io = io_;
  io_ = nullptr;
  in_ = nullptr;
  out_ = &discard_;
  return io;
}

Io* Ipc::releaseIo() {
  if (!io_) return nullptr;
  io_->setHandler(nullptr, false);
  return detach();
}

void Ipc::close() {
  if (!io_) return;
  Io* io = detach();
  if (flushOnClose_) {
    // Blocking use for the last writes, within the connection's time limit.
    io->setHandler(nullptr, false);
    try {
      io->out().flush();
    } catch (plat::Exception& e) {
      vlog.debug("%s: %s", name(), e.msg());
    }
  }
  // Ending without telling a handler also removes it.
  io->shutdown(false, false);
}

void Ipc::ioReadable(Io*) {
  bool deleted = false;
  bool* outer = deleted_;
  deleted_ = &deleted;
  try {
    callback_->ipcReadable();
  } catch (rdr::BlockException&) {
  } catch (plat::Exception& e) {
    if (deleted) {
      if (outer) *outer = true;
      return;
    }
    vlog.debug("%s: %s", name(), e.msg());
    callback_->ipcError(e);
    if (!deleted && io_) {
      detach()->shutdown(false, false);
      callback_->ipcShutdown();
    }
  }
  if (deleted) {
    if (outer) *outer = true;
    return;
  }
  deleted_ = outer;
}

void Ipc::ioWritable(Io*) { callback_->ipcWritable(); }

void Ipc::ioShutdown(Io*) {
  // The connection ends itself once this returns.
  detach();
  callback_->ipcShutdown();
}

}  // namespace io
