// The raster reader of the printing back end on any bytes: pages begun
// and walked in bands of 64 rows, as the page writer's encoder reads them.
// Reading fails cleanly (the job would end) or goes on.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "print/CupsRaster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("raster", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  lseek(fd, 0, SEEK_SET);
  try {
    cupsraster::CupsPixelBuffer raster(fd, "fuzz");
    for (int page = 0; page < 4 && raster.nextPage(); page++) {
      const int32_t w = raster.width(), h = raster.height();
      for (int32_t y = 0; y < h; y += 64) {
        int32_t stride;
        raster.getPixelsR(rfb::Rect(0, y, std::min(w, 64), std::min(h, y + 64)), &stride);
      }
    }
  } catch (const plat::Exception&) {
  }
  close(fd);
  return 0;
}
