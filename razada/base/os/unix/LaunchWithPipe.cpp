#include "os/LaunchWithPipe.h"

#include <sys/select.h>
#include <unistd.h>

#include "os/Elevate.h"
#include "os/LaunchErrors.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "rdr/CopyStream.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/NullOutStream.h"
#include "rdr/OutStream.h"

namespace os {

static plat::LogSrc vlog("LaunchWithNamedPipe");

// ---- LaunchWithNamedPipe ----

LaunchWithNamedPipe::LaunchWithNamedPipe(LaunchProcess::Params* params)
    : cfg_(params), timer_(this) {}

LaunchWithNamedPipe::~LaunchWithNamedPipe() {
  timer_.cancel();
  io_.reset();
  process_.reset();
  lpl_.reset();
}

void LaunchWithNamedPipe::start(LaunchWithPipeCallback* callback) {
  callback_ = callback;
  launch(true);
  timer_.start(100);
}

void LaunchWithNamedPipe::launch(bool useCallback) {
  PLAT_ASSERT(!lpl_ && !io_);
  lpl_ = std::make_unique<LaunchPipeListener>(
      *cfg_, useCallback ? static_cast<LaunchWithPipeCallback*>(this) : nullptr);
  LaunchProcess::Params copy = *cfg_;
  if (viaElevationCommand_) copy.elevate = false;
  // The child lives on after it has connected: waiting for it when the
  // process object goes would block the loop on a child that talks to us.
  if (copy.dl == 0) copy.dl = 1;
  process_ = std::make_unique<LaunchProcess>(copy);
  if (viaElevationCommand_ && copy.errorFd >= 0)
    process_->setRedirect(2, dupNoInherit(copy.errorFd));
  process_->launch();
}

void LaunchWithNamedPipe::pipeConnected(io::IoHandle& io) {
  io_.reset(io.release());
  lpl_.reset();
  process_.reset();
  timer_.start(0);
}

void LaunchWithNamedPipe::deliver() {
  lpl_.reset();
  io::IoHandle io(std::move(io_));
  if (callback_) callback_->pipeConnected(io);
}

bool LaunchWithNamedPipe::timerExpired(plat::Timer*) {
  if (!io_ && process_ && process_->pid() > 0) {
    try {
      int status = -1;
      if (!process_->wait(&status, 0)) return true;
      exitStatus_ = status;
      process_.reset();
      if (status == 0 && !graceStarted_) {
        // The program forked its real child away; give that one time to connect.
        graceStarted_ = true;
        timer_.start(5000);
        return false;
      }
    } catch (plat::Exception& e) {
      vlog.error("handleTimeout error: %s", e.msg());
      process_.reset();
    }
  }
  deliver();
  return false;
}

io::IoHandle LaunchWithNamedPipe::launchAndWait() {
  launch(false);
  PLAT_ASSERT(cfg_->elevate);
  std::unique_ptr<LaunchPipeListener> lpl = std::move(lpl_);
  std::unique_ptr<LaunchProcess> process = std::move(process_);
  const char* path = cfg_->args.empty() ? "" : cfg_->args[0].get();
  int64_t deadline = 0;
  for (;;) {
    if (io::waitForFd(lpl->fd(), 100, true, false)) {
      io::IoHandle io = lpl->acceptIo();
      process.reset();
      lpl.reset();
      return io;
    }
    if (!deadline) {
      int status = -1;
      if (process->wait(&status, 0)) {
        exitStatus_ = status;
        if (status != 0)
          throw LaunchFailed("Launch failed: elevate prog failed with status %d for %s", status,
                             path);
        deadline = plat::monotonicNow() + 50000000;
      }
    }
    if (deadline && plat::monotonicNow() > deadline)
      throw LaunchFailed("Launch failed: timed out waiting for %s", path);
  }
}

// ---- LaunchWithPipe ----

LaunchWithPipe::LaunchWithPipe(const LaunchProcess::Params& params)
    : cfg_(params), named_(&cfg_), timer_(this) {
  if (cfg_.dl == 0) cfg_.dl = 1;
}

LaunchWithPipe::~LaunchWithPipe() {
  deferredIo_.reset();
  timer_.cancel();
}

io::IoHandle LaunchWithPipe::launch() {
  if (cfg_.requireElevation()) return launchViaAewp(cfg_);
  LaunchProcess::Params p = cfg_;
  if (!p.noFdArg) p.args.push_back(plat::strFormat("%d", p.childFds.at(0)));
  for (const plat::String& a : p.extraArgs) p.args.push_back(a);
  LaunchProcess lp(p);
  return lp.launchWithSocketPair(p.childFds);
}

void LaunchWithPipe::start(LaunchWithPipeCallback* callback) {
  PLAT_ASSERT(!deferredIo_);
  callback_ = callback;
  deferredIo_ = launch();
  timer_.start(0);
}

bool LaunchWithPipe::timerExpired(plat::Timer*) {
  io::IoHandle io(std::move(deferredIo_));
  if (callback_) callback_->pipeConnected(io);
  return false;
}

void LaunchWithPipe::runWithInput(int32_t length, const uint8_t* bytes) {
  io::IoHandle io = launch();
  io->out().writeBytes(bytes, length);
  io->out().flush();
  PLAT_ASSERT(io->outStream()->unflushedBytes() == 0);
  if (io->out().closeOutput()) {
    try {
      rdr::NullOutStream sink;
      rdr::copyStream(io->in(), sink, false);
    } catch (plat::Exception&) {
    }
  }
}

void LaunchWithPipe::runGetOutput(rdr::MemOutStream& out) {
  io::IoHandle io = launch();
  try {
    rdr::copyStream(io->in(), out, false);
  } catch (plat::Exception&) {
  }
}

plat::String LaunchWithPipe::runGetOutputString(bool stripNewline) {
  rdr::MemOutStream out;
  runGetOutput(out);
  int32_t n = out.length();
  if (stripNewline && n > 0 && out.data()[n - 1] == '\n') n--;
  if (n == 0) return plat::String("");
  return plat::String(reinterpret_cast<const char*>(out.data()), n);
}

}  // namespace os
