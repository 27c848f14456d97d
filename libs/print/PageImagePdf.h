#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "print/PrintConnMgr.h"

struct _cairo_surface;

namespace rdr {
class InStream;
}

namespace rfb {
class ManagedPixelBuffer;
class PixelFormat;
}  // namespace rfb

namespace print {

// The six big-endian values before a page file's rectangle message.
struct PageHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t paperWidth = 0;   // tenths of a millimetre
  uint32_t paperLength = 0;  // tenths of a millimetre
  uint32_t sizeCode = 0;
  uint32_t extra = 0;
};

// A3 at 600 dpi: no printed page needs more pixels.
constexpr uint64_t kMaxPagePixels = uint64_t(7016) * 9921;
// The paper's sides in tenths of a millimetre: PDF's own page limits, 3 to
// 14400 points.
constexpr uint32_t kMinPaperSide = 11;
constexpr uint32_t kMaxPaperSide = 50800;

// 32-bit pixels, red at 16, green at 8, blue at 0, in the machine's order.
const rfb::PixelFormat& pagePixelFormat();

// Reads one page file: its header and the ZRLE rectangle decoded into a
// buffer of the page's size. Throws on a bad header, rectangle or data.
std::unique_ptr<rfb::ManagedPixelBuffer> readPageFile(const char* path, PageHeader* header);
// The same from a stream that reaches the end of the page file; name is for the log.
std::unique_ptr<rfb::ManagedPixelBuffer> readPage(rdr::InStream& in, const char* name,
                                                  PageHeader* header);

// A PDF written a page at a time; each page is one image filling the paper.
class PdfPageWriter {
 public:
  explicit PdfPageWriter(const char* path);
  ~PdfPageWriter();
  PdfPageWriter(const PdfPageWriter&) = delete;
  PdfPageWriter& operator=(const PdfPageWriter&) = delete;

  // The paper in tenths of a millimetre.
  void addPage(const rfb::ManagedPixelBuffer& pb, uint32_t paperWidth, uint32_t paperLength);
  // Writes the rest of the document and closes it; throws when that failed.
  void finish();
  int pageCount() const { return pages_; }

 private:
  _cairo_surface* surface_;
  int pages_ = 0;
};

// One PDF of the page files, in order; no pages gives a document without pages.
void writePageImagesPdf(const std::vector<const char*>& pageFiles, const char* pdfPath);

// Prints page-image jobs by turning them into PDF documents.
class CPrintConnMgrPdf : public CPrintConnMgr {
 public:
  CPrintConnMgrPdf(ft::Extension* ext, PrintProgressCallback* progress);
  ~CPrintConnMgrPdf() override;
  const char* printFormats() const override { return "PDF,ZRLE"; }

 protected:
  void printPageImages(const PrintIniFile& job, const PrintShare& share) override;
};

}  // namespace print
