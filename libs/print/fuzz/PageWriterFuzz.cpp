// The page writer on any raster bytes, writing its page files to a folder
// on tmpfs that is emptied after each input. Writing fails cleanly (the job
// would end) or its pages are there.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "print/CupsRaster.h"

namespace {

const std::string& folder() {
  static const std::string dir = [] {
    static char t[] = "/dev/shm/qtm-page-writer-fuzz-XXXXXX";
    if (!mkdtemp(t)) return std::string("/tmp");
    std::atexit([] { rmdir(t); });
    return std::string(t);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("raster", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string source = "/proc/self/fd/" + std::to_string(fd);
  std::vector<std::string> files, created;
  try {
    cupsraster::writePages(source.c_str(), folder() + "/job", files,
                           [&](const std::string& p) { created.push_back(p); });
  } catch (const plat::Exception&) {
  }
  for (const std::string& p : created) unlink(p.c_str());
  close(fd);
  return 0;
}
