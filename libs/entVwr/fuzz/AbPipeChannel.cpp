// A later launch's connection to the address-book pipe, as the running
// address book takes it: a genuine listener in a folder of its own, and
// after its version word the fuzz bytes, a few per loop turn (the first
// byte sets how many), then the peer's end. Named messages go to the
// connection's own readers ("fg", "child", "signInAndConnect") or to an
// "ssoUri" reader as the cloud module's; whatever the bytes, only
// exceptions of the platform's family come out, a text handed on fits a
// text8, and the connection goes once the peer has.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SocketFeed.h"
#include "entVwr/AbComms.h"
#include "io/FdManager.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace {

struct Heard : entVwr::AbComms::Callback {
  void fg() override {}
  void child(const char* target, io::IoHandle pipe) override {
    if (std::strlen(target) > entVwr::kText8Max) std::abort();
    pipes.push_back(std::move(pipe));
  }
  void connectNow(const char* server) override {
    if (std::strlen(server) > entVwr::kText8Max) std::abort();
  }
  std::vector<io::IoHandle> pipes;
};

// Reads the redirect as the cloud module does; a refusal ends only the message.
struct SsoReader : io::MsgIpc::Reader {
  bool readMsg(const char*, rdr::InStream& in, io::MsgIpc*) override {
    try {
      if (entVwr::readSsoUri(in).length() > entVwr::kSsoUriMax) std::abort();
    } catch (const rdr::BlockException&) {
      throw;
    } catch (const plat::Exception&) {
    }
    return true;
  }
};

io::FdSelectManager* loop = nullptr;
entVwr::AbComms* comms = nullptr;
Heard* heard = nullptr;
SsoReader sso;
std::string dir;
std::string path;

// The listener and its folder go with the run.
void removeListener() {
  delete comms;
  comms = nullptr;
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qtm-fuzz-XXXXXX";
  if (!::mkdtemp(dir.data())) std::abort();
  path = dir + "/OrrinAbComms";
  loop = new io::FdSelectManager(true);
  heard = new Heard;
  comms = new entVwr::AbComms(heard, path.c_str());
  if (!comms->listening()) std::abort();
  comms->addReader("ssoUri", &sso);
  std::atexit(removeListener);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = 1 + data[0] % 16;
  data++;
  size = std::min<size_t>(size - 1, 65536);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  // The address book speaks first: its version word.
  uint8_t word[4];
  size_t got = 0;
  for (int i = 0; i < 1000 && got < 4; i++) {
    loop->runOnce(i ? 1 : 0);
    const ssize_t n = ::recv(fd, word + got, 4 - got, MSG_DONTWAIT);
    if (n > 0) got += static_cast<size_t>(n);
  }
  if (got != 4) std::abort();
  for (size_t pos = 0; pos < size; pos += step) {
    qtmfuzz::feedSocket(fd, data + pos, std::min(step, size - pos));
    loop->runOnce(0);
  }
  ::shutdown(fd, SHUT_WR);
  for (int i = 0; i < 4; i++) loop->runOnce(0);
  ::close(fd);
  heard->pipes.clear();
  for (int i = 0; i < 2; i++) loop->runOnce(0);
  return 0;
}
