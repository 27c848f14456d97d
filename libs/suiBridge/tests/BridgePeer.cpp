#include "BridgePeer.h"

#include <unistd.h>

#include <algorithm>

#include "IoTestLoop.h"
#include "MsgIpcTestSupport.h"
#include "os/NamedPipe.h"
#include "plat/Exception.h"
#include "suiBridge/BridgeMessageProxy.h"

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
  try {
    return os::UnixIo::connectUnix(path.c_str(), false, false);
  } catch (plat::Exception&) {
    return -1;
  }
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
  if (!suiBridge::takeArrived(in, [this](const uint8_t* data, int32_t n) {
        partial_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
      }))
    return false;
  got.emplace_back(name, std::move(partial_));
  partial_.clear();
  return true;
}

}  // namespace suibridgetest
