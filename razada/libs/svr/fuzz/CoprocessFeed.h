#pragma once

// The root co-process's channel fed as the server program feeds it: an
// input is a run of messages, each a big-endian u16 length and that many
// payload bytes (the last takes what is left), all written before the
// co-process serves them. Serving must end only because the server's end
// has closed: any error that escapes a service ends the co-process, with
// every viewer's phase, and is reported as a crash.
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "svr/RootCoprocess.h"
#include "svr/RootCoprocessSec.h"

namespace svrfuzz {

// More would only repeat; and what the co-process answers must fit the
// socket's buffer, as nothing reads it before the end.
constexpr size_t kMaxMessages = 64;

inline std::vector<std::string> messagesOf(const uint8_t* data, size_t size) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < size && out.size() < kMaxMessages) {
    size_t n = size - pos;
    if (n >= 2) {
      n = std::min<size_t>(size_t{data[pos]} << 8 | data[pos + 1], size - pos - 2);
      pos += 2;
    }
    out.emplace_back(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
  }
  return out;
}

// A folder of the fuzz run's own for the key file and the blocklist's
// counts; with `withKey`, a stored 1024-bit key in it.
inline void setUpFiles(bool withKey) {
  // A plain array: it outlives the exit handler that removes the folder.
  static char dir[] = "/tmp/qtm-coprocess-fuzz-XXXXXX";
  static const bool made = [] {
    if (!mkdtemp(dir)) std::abort();
    std::atexit([] { plat::rmDirNoThrow(dir, true); });
    return true;
  }();
  (void)made;
  setenv("QTM_TEST_BLOCKLIST_DIR", (std::string(dir) + "/blocklist").c_str(), 1);
  const std::string keyFile =
      std::string(dir) + (withKey ? "/server.privatekey" : "/none.privatekey");
  svr::rsaPrivateKeyFileParam().setParam(keyFile.c_str(), 10);
  if (!withKey) return;
  crypto::RsaPrivateKey key;
  while (!key.generateStep(1024, INT64_MAX)) {
  }
  crypto::RsaPrivateKeyStoreFile(keyFile.c_str(), nullptr, false, true).storeKey(key);
}

// Sends each message under its name, closes the server's sending side and
// serves to the end.
inline void serve(const std::vector<std::pair<std::string, std::string>>& messages) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  {
    svr::RootCoprocessChannel coprocess(fds[1], 65534);
    io::MsgIpc server(nullptr, "root", true);
    server.ioAccept(new io::FdIo(fds[0], true));
    for (const auto& [name, payload] : messages) {
      server.writeMsg(name.c_str())
          .writeBytes(payload.data(), static_cast<int32_t>(payload.size()));
      server.endMsg(true);
    }
    ::shutdown(fds[0], SHUT_WR);
    try {
      coprocess.serve();
    } catch (const plat::Exception& e) {
      std::fprintf(stderr, "the co-process ended: %s\n", e.msg());
      __builtin_trap();
    }
  }
}

// Every message of the input under one name.
inline void serveAll(const char* name, const uint8_t* data, size_t size) {
  std::vector<std::pair<std::string, std::string>> messages;
  for (std::string& payload : messagesOf(data, size))
    messages.emplace_back(name, std::move(payload));
  serve(messages);
}

}  // namespace svrfuzz
