#include "BridgePeer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "IoTestLoop.h"
#include "MsgIpcTestSupport.h"
#include "os/NamedPipe.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace suibridgetest {

Peer::Peer(int fd) : fd_(fd), ipc_(this, "peer", false) {
  setChannel(&ipc_);
  ipc_.addReader(nullptr, this);
  ipc_.ioAccept(os::ioFromFd(::dup(fd)));
}

Peer::~Peer() {
  ipc_.setCallback(nullptr);
  ipc_.reset(false);
  if (fd_ >= 0) ::close(fd_);
}

int Peer::connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Peer::send(const std::string& name, const std::string& payload, size_t frameSize, size_t chunk,
                io::FdSelectManager* loop) {
  writeRaw(io::test::frameMessage(name, payload, frameSize), chunk, loop);
}

void Peer::writeRaw(const std::string& bytes, size_t chunk, io::FdSelectManager* loop) {
  if (chunk == 0) chunk = bytes.size();
  for (size_t i = 0; i < bytes.size(); i += chunk) {
    const size_t n = std::min(chunk, bytes.size() - i);
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd_, bytes.data() + i + done, n - done);
      if (w > 0)
        done += static_cast<size_t>(w);
      else if (loop)
        io::test::runTurns(*loop, 1);  // the other side drains
    }
    if (loop) io::test::runTurns(*loop, 1);
  }
}

void Peer::close() {
  ipc_.reset(false);
  ::close(fd_);
  fd_ = -1;
}

std::vector<std::string> Peer::names() const {
  std::vector<std::string> n;
  for (const Msg& m : got) n.push_back(m.first);
  return n;
}

int Peer::count(const std::string& name) const {
  return static_cast<int>(
      std::count_if(got.begin(), got.end(), [&](const Msg& m) { return m.first == name; }));
}

bool Peer::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  for (;;) {
    if (in.nUnread() == 0) {
      bool more;
      try {
        more = in.check(false, 1);
      } catch (rdr::EndOfMsg&) {
        break;
      }
      if (!more) return false;
    }
    partial_.append(reinterpret_cast<const char*>(in.getPtr()), static_cast<size_t>(in.nUnread()));
    in.skip(in.nUnread());
    in.setCheckpoint();
  }
  got.emplace_back(name, std::move(partial_));
  partial_.clear();
  return true;
}

}  // namespace suibridgetest
