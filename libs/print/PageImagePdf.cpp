#include "print/PageImagePdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/TransactedFile.h"
#include "plat/unix/TempFile.h"
#include "print/PrintDownloadMgr.h"
#include "print/PrintIniFile.h"
#include "rdr/FileInStream.h"
#include "rdr/FramedInStream.h"
#include "rfb/DecoderCallback.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfb/ZRLEDecoder.h"

namespace print {

namespace {

plat::LogSrc vlog("CPrintConnMgrPdf");

constexpr uint16_t kZrleRectType = 0x8010;
// Rows of a page drawn as one image: about 10 MB of an A4 page at 600 dpi.
constexpr int32_t kBandRows = 512;

// Tenths of a millimetre to points.
double toPoints(uint32_t tenthsMm) { return double(tenthsMm) / 254.0 * 72.0; }

}  // namespace

const rfb::PixelFormat& pagePixelFormat() {
  static const rfb::PixelFormat pf(32, 24, __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__, true, 255, 255,
                                   255, 16, 8, 0);
  return pf;
}

std::unique_ptr<rfb::ManagedPixelBuffer> readPageFile(const char* path, PageHeader* header) {
  rdr::FileInStream file(path);
  return readPage(file, path, header);
}

std::unique_ptr<rfb::ManagedPixelBuffer> readPage(rdr::InStream& file, const char* name,
                                                  PageHeader* header) {
  PageHeader h;
  h.width = file.readU32();
  h.height = file.readU32();
  h.paperWidth = file.readU32();
  h.paperLength = file.readU32();
  h.sizeCode = file.readU32();
  h.extra = file.readU32();
  vlog.debug("ZRLE page size %dx%d from file %s", int(h.width), int(h.height), name);
  // Checked before the buffer is made: pixel buffers hold signed 16-bit
  // sides (the rectangle's 16 bits go further), and no paper needs more.
  if (h.width == 0 || h.height == 0 || h.width > INT16_MAX || h.height > INT16_MAX ||
      uint64_t(h.width) * h.height > kMaxPagePixels) {
    char text[80];
    std::snprintf(text, sizeof text, "Bad ZRLE page size %ux%u", h.width, h.height);
    throw plat::ProtocolError(text);
  }
  // No zero side for cairo's page matrix, and no page that readers refuse.
  if (h.paperWidth < kMinPaperSide || h.paperWidth > kMaxPaperSide ||
      h.paperLength < kMinPaperSide || h.paperLength > kMaxPaperSide) {
    char text[80];
    std::snprintf(text, sizeof text, "Bad paper size %ux%u", h.paperWidth, h.paperLength);
    throw plat::ProtocolError(text);
  }
  if (header) *header = h;

  rdr::InStreamV4 framed(&file);
  framed.startMsg(true);
  uint16_t type = framed.readU16();
  if (type != kZrleRectType) {
    char text[48];
    std::snprintf(text, sizeof text, "Bad ZRLE msg type 0x%x", unsigned(type));
    throw plat::ProtocolError(text);
  }
  uint32_t x = framed.readU16(), y = framed.readU16();
  uint32_t w = framed.readU16(), h16 = framed.readU16();
  if (x != 0 || y != 0 || x + w != h.width || y + h16 != h.height)
    throw plat::ProtocolError("Bad ZRLE rect");

  const rfb::Rect rect(0, 0, int32_t(w), int32_t(h16));
  auto pb = std::make_unique<rfb::ManagedPixelBuffer>(pagePixelFormat(), rect);
  rfb::DecoderCallback callback;
  rfb::RenderingHandler handler(pb.get());
  rfb::ZRLEDecoder decoder(&callback, false);
  framed.setCheckpoint();
  decoder.readRect(rect, framed, handler, pagePixelFormat());
  framed.endMsg();
  return pb;
}

PdfPageWriter::PdfPageWriter(const char* path)
    : surface_(cairo_pdf_surface_create(path, toPoints(2100), toPoints(2970))) {
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    plat::ExceptionFmt e("Cannot create the PDF document %s: %s", path,
                         cairo_status_to_string(cairo_surface_status(surface_)));
    cairo_surface_destroy(surface_);
    throw e;
  }
}

PdfPageWriter::~PdfPageWriter() { cairo_surface_destroy(surface_); }

void PdfPageWriter::addPage(const rfb::ManagedPixelBuffer& pb, uint32_t paperWidth,
                            uint32_t paperLength) {
  const double widthPt = toPoints(paperWidth), heightPt = toPoints(paperLength);
  cairo_pdf_surface_set_size(surface_, widthPt, heightPt);
  int32_t stride;
  const rfb::Rect r = pb.getRect();
  const uint8_t* pixels = pb.getPixelsR(r, &stride);
  // cairo writes each image through a whole copy of its own, so the page
  // goes in as bands and only one band's copy exists at a time. A band
  // reaches 1 mm into the next, which paints over it: renderers that smooth
  // image edges would otherwise show a light line where two bands meet.
  const int32_t overlap =
      std::clamp(int32_t((int64_t(r.height()) * 10 + paperLength - 1) / std::max(paperLength, 1u)),
                 1, kBandRows);
  cairo_t* cr = cairo_create(surface_);
  cairo_scale(cr, widthPt / r.width(), heightPt / r.height());
  std::vector<cairo_surface_t*> bands;
  for (int32_t y = 0; y < r.height(); y += kBandRows) {
    const int32_t rows = std::min(kBandRows + overlap, r.height() - y);
    // Cairo only reads the image: the cast does not let it write.
    cairo_surface_t* band = cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(pixels) + size_t(y) * size_t(stride) * 4, CAIRO_FORMAT_RGB24,
        r.width(), rows, stride * 4);
    bands.push_back(band);
    cairo_set_source_surface(cr, band, 0, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
  }
  // The bands live until the page is out: one that went earlier would be
  // copied whole for the page's record.
  cairo_show_page(cr);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // The page is out: the buffer may go.
  for (cairo_surface_t* band : bands) {
    cairo_surface_finish(band);
    cairo_surface_destroy(band);
  }
  if (status != CAIRO_STATUS_SUCCESS)
    throw plat::ExceptionFmt("Writing a PDF page: %s", cairo_status_to_string(status));
  pages_++;
}

void PdfPageWriter::finish() {
  cairo_surface_finish(surface_);
  cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS)
    throw plat::ExceptionFmt("Writing the PDF document: %s", cairo_status_to_string(status));
}

namespace {

// Cairo always shows at least one page, so a job without pages gets a
// document of its own: a catalogue and an empty page tree.
void writeEmptyPdf(const char* path) {
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (const char* obj : {"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
                          "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"}) {
    offsets.push_back(pdf.size());
    pdf += obj;
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 3\n0000000000 65535 f \n";
  char line[32];
  for (size_t at : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  plat::TransactedFile out(path, plat::FilePtr::kPrivate);
  if (std::fwrite(pdf.data(), 1, pdf.size(), out.get()) != pdf.size())
    throw plat::SystemException("Writing the PDF document", errno);
  out.commit();
}

}  // namespace

void writePageImagesPdf(const std::vector<const char*>& pageFiles, const char* pdfPath) {
  if (pageFiles.empty()) {
    writeEmptyPdf(pdfPath);
    return;
  }
  PdfPageWriter writer(pdfPath);
  for (const char* path : pageFiles) {
    PageHeader header;
    std::unique_ptr<rfb::ManagedPixelBuffer> pb = readPageFile(path, &header);
    writer.addPage(*pb, header.paperWidth, header.paperLength);
  }
  writer.finish();
}

CPrintConnMgrPdf::CPrintConnMgrPdf(ft::Extension* ext, PrintProgressCallback* progress)
    : CPrintConnMgr(ext, progress) {}

CPrintConnMgrPdf::~CPrintConnMgrPdf() = default;

void CPrintConnMgrPdf::printPageImages(const PrintIniFile& job, const PrintShare& share) {
  std::vector<const char*> pages;
  for (size_t i = 1; i < share.entries.size(); i++) {
    const char* path = share.entries[i].path();
    if (!path) throw plat::ExceptionFmt("%s was not downloaded", share.entries[i].name.c_str());
    pages.push_back(path);
  }
  plat::TempFile pdf;
  pdf.reset();
  writePageImagesPdf(pages, pdf.path());
  printFile(job, offeredPrinter().c_str(), pdf.path(), "application/pdf");
}

}  // namespace print
