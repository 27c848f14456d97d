#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rfb/PixelBuffer.h"

// CUPS raster jobs on the server: the raster read a page at a time as a
// pixel buffer, and the page writer that turns each page into a page file
// of the form the viewer's printing reads (print::readPageFile).
namespace cupsraster {

// The library the raster functions come from, opened at run time.
extern const char* const kImageLibrary;

// A read-only pixel buffer over one CUPS raster stream, a page at a time,
// whose rows are read as the encoder walks down the page. Three bytes per
// pixel, red first. Throws plat::DynamicFnLoadFailed without the library.
class CupsPixelBuffer : public rfb::PixelBuffer {
 public:
  // The raster on the descriptor (not owned); "cupsRasterOpen('%s') failed"
  // names `name` when it cannot be read.
  CupsPixelBuffer(int fd, const char* name);
  ~CupsPixelBuffer() override;

  // True when a further page began and is one this writer takes (8 bits a
  // colour, 24 bits a pixel, RGB); false at the end of the job or for any
  // other page (the reason on standard error). A header whose sizes do not
  // fit together (other than three bytes a pixel a line, no resolution, a
  // page above print::kMaxPagePixels) fails the job with plat::Exception.
  bool nextPage();
  const cups_page_header2_t& header() const { return header_; }

  const uint8_t* getPixelsR(const rfb::Rect& r, int32_t* stride) const override;

 private:
  void readRow(uint8_t* into) const;

  cups_raster_t* raster_ = nullptr;
  cups_page_header2_t header_{};
  bool started_ = false;
  mutable std::vector<uint8_t> rows_;
  mutable std::vector<uint8_t> line_;
  mutable rfb::Rect band_;
  mutable uint32_t rowsRead_ = 0;
};

// The paper code of a page of W by H points.
uint32_t paperCode(uint32_t widthPoints, uint32_t heightPoints);

// Writes the raster from `source` (a path, or null for standard input) as
// page files "<base>-<n>.zrle"; each path is handed to `created` before the
// file is written (to be removed on failure) and appended to `files` once
// it is complete. Throws plat::Exception.
void writePages(const char* source, const std::string& base, std::vector<std::string>& files,
                const std::function<void(const std::string&)>& created);

}  // namespace cupsraster
