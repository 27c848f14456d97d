// qtmpachelper: runs one proxy auto-configuration script for the viewer.
//
// The viewer starts it afresh for each lookup with its socket as descriptor
// 0 (1 and 2 on /dev/null, nothing else open) and an empty environment, and
// sends 'Q' (PAC URL, target URL, host, time limit). It fetches the script,
// then closes itself in (Sandbox.h) before running downloaded code, which
// sees only the standard PAC helpers; dnsResolve asks the viewer ('R', 'A').
// It answers 'O' or 'E' and ends. The viewer kills it at the time limit; it
// also dies with the viewer and by its own alarm.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Sandbox.h"
#include "http/PacScript.h"
#include "plat/Exception.h"

namespace {

using http::pac::Message;

constexpr int kPipe = 0;

bool writeAll(const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(kPipe, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The next whole message from the viewer; ends the process when the viewer
// has gone or speaks nonsense.
Message readMessage(std::string& buffer) {
  Message m;
  for (;;) {
    try {
      if (http::pac::takeMessage(buffer, m)) return m;
    } catch (const plat::Exception&) {
      _exit(2);
    }
    char chunk[4096];
    const ssize_t n = read(kPipe, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(2);
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

[[noreturn]] void finish(char type, const std::string& text) {
  const std::string cut = text.substr(0, http::pac::kMaxMessageBytes);
  writeAll(http::pac::encodeMessage(type, {cut}));
  _exit(0);
}

#ifdef QTM_TEST_BUILD
// Test builds only: what the filter lets through, shown by trying it once
// it is in place. Anything it forbids ends the process with SIGSYS.
[[noreturn]] void probe(const char* what) {
  if (!http::pachelper::enterSandbox(kPipe)) _exit(4);
  if (!std::strcmp(what, "open")) {
    (void)!open("/etc/hostname", O_RDONLY);
  } else if (!std::strcmp(what, "openat")) {
    (void)!openat(AT_FDCWD, "/etc/hostname", O_RDONLY);
  } else if (!std::strcmp(what, "socket")) {
    (void)!socket(AF_INET, SOCK_STREAM, 0);
  } else if (!std::strcmp(what, "unix")) {
    (void)!socket(AF_UNIX, SOCK_STREAM, 0);
  } else if (!std::strcmp(what, "exec")) {
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    (void)!execve("/bin/true", argv, argv + 1);
  } else if (!std::strcmp(what, "fork")) {
    (void)!fork();
  } else if (!std::strcmp(what, "write2")) {
    (void)!write(2, "x", 1);
  } else if (!std::strcmp(what, "execmem")) {
    (void)!mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  // "none": what the helper itself needs still works.
  void* p = std::malloc(1 << 20);
  std::free(p);
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  _exit(writeAll("alive") ? 0 : 5);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Dies with the viewer (and ends when its socket closes).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#ifdef QTM_TEST_BUILD
  if (argc == 3 && !std::strcmp(argv[1], "--probe")) probe(argv[2]);
#endif
  if (argc != 1) return 1;
  std::string buffer;
  const Message q = readMessage(buffer);
  if (q.type != 'Q' || q.fields.size() != 4) return 2;
  const std::string& pacUrl = q.fields[0];
  const std::string& url = q.fields[1];
  const std::string& host = q.fields[2];
  const long limitMs = std::strtol(q.fields[3].c_str(), nullptr, 10);
  alarm(static_cast<unsigned>(limitMs > 0 ? limitMs / 1000 + 2 : 62));

  std::string script;
  try {
    script = http::pac::fetchScript(pacUrl, limitMs > 0 ? limitMs : 60000);
  } catch (const plat::Exception& e) {
    finish('E', e.msg());
  }
  const std::string myIp = http::pac::myIpAddress();
  // Local time comes from files, read now while files can still be opened.
  http::pac::pinLocalTime();
  if (!http::pachelper::enterSandbox(kPipe)) finish('E', "PAC sandbox could not start");

  const http::pac::Resolver resolve = [&buffer](const std::string& name) {
    if (!writeAll(http::pac::encodeMessage('R', {name}))) _exit(2);
    const Message a = readMessage(buffer);
    if (a.type != 'A' || a.fields.size() != 1) _exit(2);
    return a.fields[0];
  };
  std::string out;
  const bool ok = http::pac::runScript(script, url, host, resolve, myIp, out);
  finish(ok ? 'O' : 'E', out);
}
