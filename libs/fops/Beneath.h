#pragma once

#include <sys/types.h>
#include <unistd.h>

// Opening paths beneath a folder so that nothing the path names, links
// included, leads out of it: what a peer names on the server stays inside
// the shared folder.
namespace fops {

// Opens `relative` (elements joined by '/', none of them "." or "..", the
// empty path for the folder itself) beneath dirFd with open(2)'s flags and
// mode, O_CLOEXEC added. With openat2(2) links are followed as long as they
// stay beneath (RESOLVE_BENEATH, no /proc magic links); on kernels without
// it, element by element and no link is followed at all. -1 with errno
// (EXDEV for a link that leaves or, without openat2, for any link).
int openBeneath(int dirFd, const char* relative, int flags, mode_t mode = 0);

// One owned descriptor, closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Whether openBeneath uses openat2; tests turn it off to run the fallback.
bool beneathUsesOpenat2();
void setBeneathUsesOpenat2(bool use);

}  // namespace fops
