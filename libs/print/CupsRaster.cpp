#include "print/CupsRaster.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "os/FileFdOutStream.h"
#include "plat/Exception.h"
#include "plat/unix/DynamicLib.h"
#include "print/PageImagePdf.h"
#include "rdr/FramedOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/TransPixelBuffer.h"
#include "rfb/ZRLEEncoder.h"

namespace cupsraster {

const char* const kImageLibrary = "libcupsimage.so.2";

namespace {

// Each function bound once, on first use, and kept for the process: the
// library's own per-thread state would be cut loose by unloading it at exit.
template <typename F>
F bind(const char* name) {
  static auto* libs = new std::vector<std::unique_ptr<plat::DynamicLib>>;
  libs->push_back(std::make_unique<plat::DynamicLib>(kImageLibrary, name, true));
  if (!libs->back()->fn()) throw plat::DynamicFnLoadFailed(kImageLibrary, name);
  return libs->back()->as<F>();
}

#define QTM_RASTER(name)                                          \
  ([]() {                                                         \
    static decltype(&::name) fn = bind<decltype(&::name)>(#name); \
    return fn;                                                    \
  }())

// The page pixel format's values, as the viewer's reader takes them.
rfb::PixelFormat rasterFormat() {
  return rfb::PixelFormat(24, 24, false, true, 255, 255, 255, 0, 8, 16);
}

// The encoder's output for one page file: each rectangle in one framed
// message of format 4, after its header.
class PageCallback : public rfb::EncoderCallback {
 public:
  explicit PageCallback(rdr::OutStream* file) : out_(file) {}
  rdr::OutStream* startRect(const rfb::Rect& r, int32_t encoding, int32_t) override {
    out_.startMsg();
    out_.writeU16(static_cast<uint16_t>(0x8000 | encoding));
    out_.writeU16(static_cast<uint16_t>(r.tl.x));
    out_.writeU16(static_cast<uint16_t>(r.tl.y));
    out_.writeU16(static_cast<uint16_t>(r.width()));
    out_.writeU16(static_cast<uint16_t>(r.height()));
    return &out_;
  }
  void endRect(int32_t) override { out_.endMsg(true); }
  int protocolMajor() const override { return 4; }

 private:
  rdr::OutStreamV4 out_;
};

struct PaperSize {
  uint32_t code, width, height;
};
constexpr PaperSize kPapers[] = {
    {27, 312, 624}, {31, 323, 459},  {11, 420, 595},  {28, 459, 649}, {13, 516, 729},
    {10, 538, 781}, {2, 552, 730},   {9, 595, 842},   {1, 612, 792},  {5, 612, 1008},
    {30, 649, 918}, {42, 709, 1001}, {12, 729, 1032}, {3, 792, 1224}, {8, 842, 1191},
};

}  // namespace

uint32_t paperCode(uint32_t w, uint32_t h) {
  for (const PaperSize& p : kPapers)
    if (w <= p.width && h <= p.height) return p.code;
  return 4;
}

CupsPixelBuffer::CupsPixelBuffer(int fd, const char* name) {
  raster_ = QTM_RASTER(cupsRasterOpen)(fd, CUPS_RASTER_READ);
  if (!raster_) throw plat::ExceptionFmt("cupsRasterOpen('%s') failed", name);
}

CupsPixelBuffer::~CupsPixelBuffer() {
  if (raster_) QTM_RASTER(cupsRasterClose)(raster_);
}

void CupsPixelBuffer::readRow(uint8_t* into) const {
  line_.resize(header_.cupsBytesPerLine);
  unsigned n = QTM_RASTER(cupsRasterReadPixels)(raster_, line_.data(), header_.cupsBytesPerLine);
  if (n < header_.cupsBytesPerLine) throw plat::Exception("Unexpected end of CUPS page data");
  rowsRead_++;
  if (into) std::copy(line_.begin(), line_.begin() + header_.cupsWidth * 3, into);
}

bool CupsPixelBuffer::nextPage() {
  if (started_)
    while (rowsRead_ < header_.cupsHeight) readRow(nullptr);
  started_ = false;
  if (!QTM_RASTER(cupsRasterReadHeader2)(raster_, &header_)) return false;
  // The colour space and order are the job's numbers, not necessarily ones
  // the enums have.
  uint32_t space;
  static_assert(sizeof space == sizeof header_.cupsColorSpace);
  std::memcpy(&space, &header_.cupsColorSpace, sizeof space);
  uint32_t order;
  static_assert(sizeof order == sizeof header_.cupsColorOrder);
  std::memcpy(&order, &header_.cupsColorOrder, sizeof order);
  // Banded and planar orders keep the same line length with the colours
  // apart: read as chunky they would print scrambled.
  if (!(header_.cupsBitsPerColor == 8 && header_.cupsBitsPerPixel == 24 &&
        space == CUPS_CSPACE_RGB && order == CUPS_ORDER_CHUNKED)) {
    std::fprintf(stderr,
                 "Page has unsupported pixel-format:\ncupsBitsPerColor: %d\ncupsBitsPerPixel: "
                 "%d\ncupsColorSpace: %d\n",
                 static_cast<int>(header_.cupsBitsPerColor),
                 static_cast<int>(header_.cupsBitsPerPixel), static_cast<int>(space));
    return false;
  }
  // The header is the job's word only: its sizes must fit together before
  // anything is allocated or read by them. A chunky 24-bit line is exactly
  // its pixels; a longer one would size the line buffer from the header alone.
  const uint64_t w = header_.cupsWidth, h = header_.cupsHeight;
  if (w == 0 || h == 0 || w > 0x7fff || h > 0x7fff || w * h > print::kMaxPagePixels ||
      header_.cupsBytesPerLine != 3 * w || header_.HWResolution[0] == 0 ||
      header_.HWResolution[1] == 0)
    throw plat::ExceptionFmt("Bad CUPS page header: %ux%u pixels, %u bytes a line, %ux%u dpi",
                             header_.cupsWidth, header_.cupsHeight, header_.cupsBytesPerLine,
                             header_.HWResolution[0], header_.HWResolution[1]);
  started_ = true;
  rowsRead_ = 0;
  band_ = rfb::Rect();
  format_ = rasterFormat();
  rect_ = rfb::Rect(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h));
  return true;
}

const uint8_t* CupsPixelBuffer::getPixelsR(const rfb::Rect& r, int32_t* stride) const {
  *stride = static_cast<int32_t>(header_.cupsWidth);
  const size_t rowBytes = size_t(header_.cupsWidth) * 3;
  if (r.isEmpty()) return rows_.data();
  if (r.tl.y >= band_.tl.y && r.br.y <= band_.br.y && !band_.isEmpty())
    return rows_.data() + size_t(r.tl.y - band_.tl.y) * rowBytes + size_t(r.tl.x) * 3;
  if (r.tl.y < band_.br.y) throw plat::Exception("r.tl.y >= cacheRect.br.y");
  band_ = rfb::Rect(0, r.tl.y, static_cast<int32_t>(header_.cupsWidth), r.br.y);
  rows_.resize(rowBytes * size_t(band_.height()));
  while (rowsRead_ < static_cast<uint32_t>(band_.tl.y)) readRow(nullptr);
  for (int32_t y = 0; y < band_.height(); y++) readRow(rows_.data() + size_t(y) * rowBytes);
  return rows_.data() + size_t(r.tl.x) * 3;
}

void writePages(const char* source, const std::string& base, std::vector<std::string>& files,
                const std::function<void(const std::string&)>& created) {
  int fd = 0;
  if (source) {
    fd = ::open(source, O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw plat::SystemExceptionFmt("open(\"%s\", O_RDONLY)", errno, source);
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd > 0) ::close(fd);
    }
  } closer{fd};
  // A page that fails part way must not keep its file open: the helper goes
  // on to the job's end, and a long job would run out of descriptors.
  struct PageFile {
    int fd = -1;
    ~PageFile() {
      if (fd >= 0) ::close(fd);
    }
  };
  CupsPixelBuffer raster(fd, source ? source : "[stdin]");
  for (int n = 0; raster.nextPage(); n++) {
    std::string path = base + "-" + std::to_string(n) + ".zrle";
    created(path);
    PageFile out;
    out.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out.fd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, path.c_str());
    os::FileFdOutStream file(out.fd, false);
    const cups_page_header2_t& h = raster.header();
    const uint32_t w = h.cupsWidth, ht = h.cupsHeight;
    file.writeU32(w);
    file.writeU32(ht);
    file.writeU32(static_cast<uint32_t>(w * 254.0 / h.HWResolution[0] + 0.5));
    file.writeU32(static_cast<uint32_t>(ht * 254.0 / h.HWResolution[1] + 0.5));
    file.writeU32(paperCode(h.PageSize[0], h.PageSize[1]));
    file.writeU32(1);
    rfb::TransPixelBuffer page;
    page.setSource(&raster);
    page.setPF(print::pagePixelFormat());
    {
      PageCallback callback(&file);
      rfb::ZRLEEncoder encoder(&callback, rfb::encodingZRLE, false, 64, false, true);
      encoder.writeRect(raster.getRect(), page, raster);
    }
    file.flush();
    const int fd = std::exchange(out.fd, -1);
    if (::close(fd) != 0) throw plat::SystemExceptionFmt("close(%s)", errno, path.c_str());
    files.push_back(path);
  }
}

}  // namespace cupsraster
