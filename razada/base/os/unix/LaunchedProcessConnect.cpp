#include "os/LaunchedProcessPipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "os/NamedPipe.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/NumParse.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"
#include "rdr/InStream.h"

namespace os {

void LaunchedProcessPipe::redirectStderrToLog(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, path);
  if (fd != 2) {
    ::dup2(fd, 2);
    ::close(fd);
  }
}

io::IoHandle LaunchedProcessPipe::connect(Options& options, ArgCursor& args, int required) {
  if (args.current() && !strcmp(args.current(), "-dummy")) {
    args.next();
    return io::IoHandle(ioFromFd(0));
  }
  parseArgs(options, args, required);
  const char* cursor = options.pipeName.get();
  int32_t fd;
  if (plat::parseInt(fd, cursor, 10) && *cursor == 0) {
    io::IoHandle io(ioFromFd(fd));
    if (options.noZombie) writeNoZombieReport(*io.get());
    return io;
  }
  io::IoHandle io;
  try {
    redirectStderrToLog(options.debugLogPath.get());
    plat::DString stamp;
    struct tm fields;
    plat::timeToUtc(fields, plat::timeNow());
    plat::formatTime(stamp, "%Y-%m-%d %H:%M:%SZ", fields);
    std::fprintf(stderr, "%s: connecting to '%s'\n", stamp.get(), options.pipeName.get());
    std::fflush(stderr);
    io.reset(new UnixIo(options.pipeName.get(), -1, false));
    if (!options.hash.empty()) {
      uint8_t secret[32];
      io->in().copyBytes(secret, sizeof secret);
      try {
        checkHash(options, sizeof secret, secret);
      } catch (...) {
        plat::secureZero(secret, sizeof secret);
        throw;
      }
      plat::secureZero(secret, sizeof secret);
    }
  } catch (plat::Exception& e) {
    std::fprintf(stderr, "%s\n", e.msg());
    std::fflush(stderr);
    throw;
  }
  return io;
}

}  // namespace os
