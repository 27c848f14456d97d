#include "os/LaunchedProcessPipe.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstring>

#include "crypto/Sha.h"
#include "loc/Localize.h"
#include "os/LaunchProcess.h"
#include "os/SocketUtil.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/HexToBin.h"
#include "plat/NumParse.h"
#include "plat/PlatStrings.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace os {

static plat::RegisterStrings gPlatStrings;

namespace {

bool kernelSaysSecure() { return ::getauxval(AT_SECURE) != 0; }

bool (*gSecureProbe)() = &kernelSaysSecure;

}  // namespace

bool LaunchedProcessPipe::isSecureExecution() { return gSecureProbe(); }

void LaunchedProcessPipe::setSecureExecutionProbe(bool (*probe)()) {
  gSecureProbe = probe ? probe : &kernelSaysSecure;
}

plat::String LaunchedProcessPipe::debugLogPathForThisProcess() {
  if (isSecureExecution()) return plat::String("/dev/null");
  try {
    plat::String dir = socketDir();
    return plat::strFormat("%s/lppDebug.log", dir.get());
  } catch (plat::Exception&) {
    return plat::String("/dev/null");
  }
}

bool LaunchedProcessPipe::parseOption(Options& options, ArgCursor& args) {
  const char* arg = args.current();
  if (!arg) return false;
  if (!strcmp(arg, "-lppDebug")) {
    options.debugLogPath = debugLogPathForThisProcess();
  } else if (!strcmp(arg, "-hash")) {
    args.next();
    const char* value = args.current();
    plat::MBuf hash;
    if (!value || !plat::hexToBin(value, hash))
      throw plat::Exception("-hash argument bad or missing");
    options.hash = std::move(hash);
  } else if (!strcmp(arg, "-fork")) {
    if (!daemonFork(-1)) ::_exit(0);
  } else if (!strcmp(arg, "-nozombie")) {
    options.noZombie = true;
    // A set-user-ID program keeps its real user: the caller chose this option.
    if (!isSecureExecution() && ::getuid() != ::geteuid()) {
      if (::setuid(::geteuid()) < 0) throw plat::SystemException("setuid", errno);
    }
  } else {
    return false;
  }
  args.next();
  return true;
}

void LaunchedProcessPipe::parseArgs(Options& options, ArgCursor& args, int required) {
  while (parseOption(options, args)) {
  }
  const char* name = args.current();
  if (!name || name[0] == '-')
    throw plat::ExceptionFmt("Bad command-line: got %s instead of pipe name",
                             name ? name : "<null>");
  options.pipeName = plat::String(name);
  args.next();
  for (int i = 0; i < required; i++) {
    if (!args.peek(i)) throw plat::Exception(LOC_TEXT("plat_this_program_not_directly"));
  }
}

void LaunchedProcessPipe::checkHash(const Options& options, size_t length, const uint8_t* bytes) {
  if (options.hash.empty()) return;
  plat::MBuf digest;
  crypto::shaDigest(256, length, bytes, digest);
  if (digest.size() != options.hash.size() ||
      !plat::secureEqual(digest.data(), options.hash.data(), static_cast<size_t>(digest.size())))
    throw plat::Exception("Bad hash");
}

void LaunchedProcessPipe::writeNoZombieReport(io::Io& io) {
  io.out().writeU64(static_cast<uint64_t>(static_cast<int64_t>(::getpid())));
  io.out().writeU64(static_cast<uint64_t>(static_cast<int64_t>(::getppid())));
  io.out().flush();
}

}  // namespace os
