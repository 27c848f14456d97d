/*
 * Makes a uniquely named folder for a test, clears it away in the destructor, and writes and reads
 * whole files.
 */
#include "ScratchDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "plat/File.h"

namespace plattest {

ScratchDir::ScratchDir(const char* base) {
  std::string tmpl = std::string(base ? base : plat::tempDir()) + "/qtm-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer, which then holds the real
  // name.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // Folders made read-only by a test must not stop the clean-up.
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) {
  }
  plat::rmDirNoThrow(path_.c_str(), true);
}

void writeFile(const std::string& path, const std::string& bytes, int perms) {
  // The umask can clear bits of perms, and an existing file keeps its old mode, hence the fchmod
  // below.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perms);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  size_t done = 0;
  // write() may take only part of the bytes, so the rest is offered again.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::fchmod(fd, static_cast<mode_t>(perms));
  ::close(fd);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace plattest
