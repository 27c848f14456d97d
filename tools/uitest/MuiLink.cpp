/*
 * Sends command lines over a local stream socket and cuts the replies out of the bytes that come
 * back. A lost reply closes the link, so the caller must open it again before the next command.
 */
#include "MuiLink.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Processes.h"
#include "os/NamedPipe.h"
#include "plat/Exception.h"

namespace uitest {

namespace {

using Clock = std::chrono::steady_clock;

int connectUnix(const std::string& path) {
  try {
    return os::UnixIo::connectUnix(path.c_str(), false, false);
  } catch (plat::Exception&) {
    // A failed connect becomes -1, so the retry loop in open can go on.
    return -1;
  }
}

}  // namespace

MuiLink::~MuiLink() { close(); }

void MuiLink::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

bool MuiLink::open(const std::string& path, int limitMs) {
  close();
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  // Connects before looking at the clock, so even a limit of 0 makes one attempt.
  while ((fd_ = connectUnix(path)) < 0 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (fd_ < 0) progress("the command link %s did not answer", path.c_str());
  return fd_ >= 0;
}

std::string MuiLink::command(const std::string& line, int limitMs) {
  if (fd_ < 0) return "";
  const std::string out = line + "\n";
  if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    close();
    return "";
  }
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    // An answer's lines end with line feeds, then an empty line; an answer
    // holds no empty line, so the first one ends it ("\n\n" alone: empty).
    const size_t stop = buffer_.find("\n\n");
    if (stop != std::string::npos) {
      const std::string answer = buffer_.substr(0, stop);
      // With "a\nb\n\nc" buffered, stop is 3: "a\nb" is returned and "c" stays for the next call.
      buffer_.erase(0, stop + 2);
      return answer;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the remaining time decides.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    buffer_.append(buf, static_cast<size_t>(n));
  }
  progress("no answer to \"%.80s\" on the command link", line.c_str());
  // Left open, a late answer would be taken for the next command's.
  close();
  return "";
}

}  // namespace uitest
