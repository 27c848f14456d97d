// One preference-store request from outside through the serving side: only
// exceptions of the platform family may come out, a request that parses does
// exactly what it says to the store, and every parsed request is answered
// with its own operation.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "os/PersistentStore.h"
#include "os/PersistentStoreIpc.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemOutStream.h"

namespace {

class MemoryStore : public os::PersistentStore {
 public:
  bool load(const char* key, plat::MBuf& data) override {
    auto it = values.find(key);
    if (it == values.end()) return false;
    data.assign(static_cast<int32_t>(it->second.size()),
                reinterpret_cast<const uint8_t*>(it->second.data()));
    return true;
  }
  void save(const char* key, const plat::MBuf& data) override {
    values[key] = std::string(reinterpret_cast<const char*>(data.data()), data.size());
  }
  void remove(const char* key) override {
    if (!key) throw plat::Exception("whole store");
    values.erase(key);
  }
  std::map<std::string, std::string> values;
};

struct Quiet : io::MsgIpc::Callback {
  void msgIpcShutdown(io::MsgIpc*) override {}
};

// The request as one framed message, as a client writes it.
std::string wireOf(const std::string& request) {
  rdr::MemOutStream mem;
  {
    rdr::OutStreamV4 framed(&mem);
    framed.startMsg();
    framed.writeString8("persistentStore");
    framed.writeBytes(request.data(), static_cast<int32_t>(request.size()));
    framed.endMsg(true);
  }
  return std::string(reinterpret_cast<const char*>(mem.data()), static_cast<size_t>(mem.length()));
}

// The first answer's payload on the raw side, or "-" when there is none.
std::string answerPayload(int fd) {
  std::string body;
  for (;;) {
    uint8_t h[2];
    if (::recv(fd, h, 2, MSG_DONTWAIT | MSG_WAITALL) != 2) return "-";
    const size_t n = ((h[0] & 0x7f) << 8) | h[1];
    std::string part(n, '\0');
    if (n && ::recv(fd, part.data(), n, MSG_DONTWAIT | MSG_WAITALL) != static_cast<ssize_t>(n))
      return "-";
    body += part;
    if (h[0] & 0x80) break;
  }
  const std::string name = "persistentStoreResp";
  if (body.size() < 1 + name.size() || static_cast<uint8_t>(body[0]) != name.size() ||
      body.compare(1, name.size(), name) != 0)
    abort();
  return body.substr(1 + name.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string request(reinterpret_cast<const char*>(data), std::min<size_t>(size, 65536));
  int fds[2];
  os::socketPairNoInherit(fds);
  MemoryStore store;
  store.values["kept"] = "old";
  Quiet quiet;
  bool parsed = false;
  {
    io::MsgIpc channel(&quiet, "fuzz", true);
    io::FdIo* conn = new io::FdIo(fds[0], true);
    conn->setTimeout(1000);
    channel.ioAccept(conn);
    os::PersistentStoreIpcServer server(&channel, &store);
    const std::string wire = wireOf(request);
    if (::send(fds[1], wire.data(), wire.size(), 0) != static_cast<ssize_t>(wire.size())) abort();
    ::shutdown(fds[1], SHUT_WR);
    try {
      channel.readMessage("persistentStore");
      parsed = true;
    } catch (plat::Exception&) {
    }
  }

  // What the request says, read independently.
  uint32_t keyLength = 0;
  bool wellFormed = request.size() >= 4;
  if (wellFormed) {
    for (int i = 0; i < 4; i++) keyLength = (keyLength << 8) | static_cast<uint8_t>(request[i]);
    wellFormed = keyLength <= 4096 && request.size() >= 4 + size_t{keyLength} + 1;
  }
  if (parsed != wellFormed) abort();
  const std::string answer = answerPayload(fds[1]);
  ::close(fds[1]);
  if (!wellFormed) {
    if (answer != "-" || store.values.size() != 1 || store.values["kept"] != "old") abort();
    return 0;
  }
  // The store sees the key up to its first NUL, as a C text.
  const std::string key = std::string(
      request.c_str() + 4, std::min<size_t>(keyLength, strnlen(request.c_str() + 4, keyLength)));
  const uint8_t op = static_cast<uint8_t>(request[4 + keyLength]);
  const std::string rest = request.substr(4 + keyLength + 1);
  if (answer.empty() || static_cast<uint8_t>(answer[0]) != op) abort();
  if (op == 1) {
    if (store.values[key] != rest) abort();
  } else if (op == 2) {
    if (store.values.count(key)) abort();
  } else if (op == 0) {
    const bool found = key == "kept";
    if (answer.size() < 2 || (answer[1] != 0) != found) abort();
    if (found && answer.substr(2) != "old") abort();
  } else if (store.values.size() != 1 || store.values["kept"] != "old") {
    abort();
  }
  return 0;
}
