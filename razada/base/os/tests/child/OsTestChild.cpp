// A program the launch tests start for real. The first argument picks what
// it does; reports go to standard output, one line each.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/AppInfo.h"
#include "os/LaunchedProcessPipe.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace {

int reportFds(int argc, char** argv) {
  for (int i = 2; i < argc; i++) {
    const int fd = atoi(argv[i]);
    struct stat st;
    if (fstat(fd, &st) < 0) {
      printf("fd %d closed\n", fd);
    } else {
      const int flags = fcntl(fd, F_GETFD);
      printf("fd %d %lu:%lu%s\n", fd, static_cast<unsigned long>(st.st_dev),
             static_cast<unsigned long>(st.st_ino), (flags & FD_CLOEXEC) ? " cloexec" : "");
    }
  }
  return 0;
}

int countOpenFds() {
  int n = 0;
  for (int fd = 0; fd < 1024; fd++)
    if (fcntl(fd, F_GETFD) >= 0) n++;
  printf("open %d\n", n);
  return 0;
}

// The launched side of a launch pipe: greets with the first further
// argument (or nothing), then echoes lines until the launcher ends.
int launchPipe(int argc, char** argv) {
  os::setAppInfo("qtmostest", "Tessaly", "tolmar", nullptr, nullptr);
  try {
    os::ArgCursor args(argc, argv, 2);
    os::LaunchedProcessPipe::Options options;
    io::IoHandle io = os::LaunchedProcessPipe::connect(options, args, 0);
    const char* greeting = args.current() ? args.current() : "";
    io->out().writeBytes(greeting, static_cast<int32_t>(strlen(greeting)));
    io->out().writeU8('\n');
    io->out().flush();
    for (;;) {
      plat::DString line;
      io->in().readLine(line, 1000);
      io->out().writeBytes(line.get(), static_cast<int32_t>(line.length()));
      io->out().writeU8('\n');
      io->out().flush();
    }
  } catch (rdr::EndOfStream&) {
    return 0;
  } catch (plat::Exception& e) {
    fprintf(stderr, "lpp: %s\n", e.msg());
    return 4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const char* mode = argv[1];
  if (!strcmp(mode, "fds")) return reportFds(argc, argv);
  if (!strcmp(mode, "lpp")) return launchPipe(argc, argv);
  if (!strcmp(mode, "count-fds")) return countOpenFds();
  if (!strcmp(mode, "env")) {
    for (int i = 2; i < argc; i++) {
      const char* v = getenv(argv[i]);
      if (v)
        printf("%s=%s\n", argv[i], v);
      else
        printf("%s unset\n", argv[i]);
    }
    return 0;
  }
  if (!strcmp(mode, "exit")) return argc > 2 ? atoi(argv[2]) : 0;
  if (!strcmp(mode, "sleep")) {
    usleep(static_cast<useconds_t>(atoi(argv[2])) * 1000);
    return 0;
  }
  if (!strcmp(mode, "kill-self")) {
    kill(getpid(), atoi(argv[2]));
    pause();
    return 0;
  }
  if (!strcmp(mode, "print")) {
    fputs(argv[2], stdout);
    return 0;
  }
  if (!strcmp(mode, "echo")) {
    char buf[4096];
    ssize_t n;
    while ((n = read(0, buf, sizeof buf)) > 0)
      if (write(1, buf, static_cast<size_t>(n)) != n) return 2;
    return 0;
  }
  if (!strcmp(mode, "store-input")) {
    // Reads standard input to its end, waits, then writes it to a file.
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(0, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    usleep(static_cast<useconds_t>(atoi(argv[3])) * 1000);
    FILE* f = fopen(argv[2], "wb");
    if (!f || fwrite(got.data(), 1, got.size(), f) != got.size() || fclose(f) != 0) return 2;
    return 0;
  }
  if (!strcmp(mode, "connect")) {
    // Connects to a local socket and reports how many bytes arrive before the end.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    strncpy(sa.sun_path, argv[2], sizeof sa.sun_path - 1);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) < 0) {
      printf("connect failed\n");
      return 3;
    }
    char buf[64];
    size_t total = 0;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
    printf("got %zu\n", total);
    return 0;
  }
  if (!strcmp(mode, "uids")) {
    printf("%u %u\n", getuid(), geteuid());
    return 0;
  }
  return 100;
}
