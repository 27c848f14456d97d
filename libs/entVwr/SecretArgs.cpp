#include "entVwr/SecretArgs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/StrUtil.h"

namespace entVwr {

namespace {

// The parameter an argument names ("-name", "--name", "name=value"), or null.
plat::ConfigParameter* paramOf(const char* arg) {
  if (!arg) return nullptr;
  const char* name = arg[0] == '-' ? arg + (arg[1] == '-' ? 2 : 1) : arg;
  const char* eq = std::strchr(name, '=');
  const std::string n(name, eq ? static_cast<size_t>(eq - name) : std::strlen(name));
  return n.empty() ? nullptr : plat::Configuration::global()->find(n.c_str());
}

// Whether the value must stay off command lines: any value of a secret
// parameter, and a URL that carries a password (ProxyServer's
// "http://user:pw@host:port").
bool secretValue(const plat::ConfigParameter& p, const char* value) {
  if (p.isSecret()) return true;
  return value && p.hasFlag(plat::kUrlPasswordFlag) &&
         std::strcmp(plat::maskUrlPassword(value).c_str(), value) != 0;
}

}  // namespace

bool isSecretArg(const char* arg) {
  plat::ConfigParameter* p = paramOf(arg);
  const char* eq = arg ? std::strchr(arg, '=') : nullptr;
  return p && eq && secretValue(*p, eq + 1);
}

void splitSecretArgs(const std::vector<plat::String>& args, std::vector<plat::String>* open,
                     std::vector<plat::String>* secret) {
  for (const plat::String& a : args) (isSecretArg(a.c_str()) ? secret : open)->push_back(a);
}

int secretArgsPipe(const std::vector<plat::String>& secret) {
  std::string bytes;
  for (const plat::String& a : secret) {
    bytes.append(a.c_str());
    bytes.push_back('\0');
  }
  struct Wipe {
    std::string& s;
    ~Wipe() { plat::secureZero(s.data(), s.size()); }
  } wipe{bytes};
  if (bytes.size() > kMaxSecretArgsBytes) throw plat::Exception("Secret arguments too long");
  int fds[2];
  os::pipeNoInherit(fds);
  // Written before the child runs: a pipe too small for it must fail, not
  // hold the caller for good.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      throw plat::SystemException("write", err);
    }
    done += static_cast<size_t>(n);
  }
  ::close(fds[1]);
  return fds[0];
}

std::vector<std::string> readSecretArgs(int fd) {
  plat::MBuf bytes;
  bytes.setSecure(true);
  bytes.resize(static_cast<int32_t>(kMaxSecretArgsBytes + 1));
  size_t got = 0;
  int err = 0;
  while (got < kMaxSecretArgsBytes + 1) {
    const ssize_t n = ::read(fd, bytes.data() + got, kMaxSecretArgsBytes + 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (err) throw plat::SystemException("read secret arguments", err);
  if (got > kMaxSecretArgsBytes) throw plat::Exception("Secret arguments too long");
  const char* p = reinterpret_cast<const char*>(bytes.data());
  if (got && p[got - 1] != '\0') throw plat::Exception("Secret arguments cut short");
  std::vector<std::string> out;
  for (size_t at = 0; at < got;) {
    const size_t n = std::strlen(p + at);
    out.emplace_back(p + at, n);
    at += n + 1;
  }
  return out;
}

std::string takeSecretArg(char* const* first, int count) {
  plat::ConfigParameter* p = paramOf(first[0]);
  if (!p) return std::string();
  char* value;
  if (char* eq = std::strchr(first[0], '=')) {
    value = eq + 1;
  } else if (count == 2) {
    value = first[1];
  } else {
    return std::string();
  }
  if (!secretValue(*p, value)) return std::string();
  std::string kept = std::string(p->getName()) + "=" + value;
  plat::secureZero(value, std::strlen(value));
  return kept;
}

}  // namespace entVwr
