// The page writer on CUPS raster jobs written with the library's own raster
// writer: page files the viewer's reader takes back pixel for pixel.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzCorpus.h"
#include "ScratchDir.h"
#include "plat/Exception.h"
#include "print/CupsRaster.h"
#include "print/PageImagePdf.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

// Tests fill this by position, so the order of the fields matters: {50, 40, 100, 612, 792} is 50 x
// 40 pixels at 100 dpi on 612 x 792 points, with the defaults for the rest.
struct Page {
  uint32_t width, height, dpi;
  uint32_t pointsW, pointsH;
  cups_cspace_t space = CUPS_CSPACE_RGB;
  uint32_t bitsPerPixel = 24;
  uint32_t bytesPerLine = 0;  // 0: 3 x width
  uint32_t rawSpace = 0;      // not 0: stored in place of `space`, as a job may hold it
  cups_order_t order = CUPS_ORDER_CHUNKED;
};

// Blocks of 8 x 8 pixels, with a step of 50 between channels and 13 between pages, so swapped
// channels or pages show up as wrong pixels. The sum wraps at 256. For x 8, y 0, channel 1, page 0
// it is 37 + 50 = 87.
uint8_t colour(uint32_t x, uint32_t y, int channel, int page) {
  return static_cast<uint8_t>(((x / 8) * 37 + (y / 8) * 91 + channel * 50 + page * 13) & 0xff);
}

// A raster job of the pages; `cut` bytes of it when not 0.
std::string writeRaster(const std::string& path, const std::vector<Page>& pages, size_t cut = 0) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  for (size_t n = 0; n < pages.size(); n++) {
    const Page& p = pages[n];
    cups_page_header2_t h{};
    h.cupsWidth = p.width;
    h.cupsHeight = p.height;
    h.HWResolution[0] = h.HWResolution[1] = p.dpi;
    h.PageSize[0] = p.pointsW;
    h.PageSize[1] = p.pointsH;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = p.bitsPerPixel;
    h.cupsColorSpace = p.space;
    // The number is copied in as bytes because a value such as 81921 lies outside the enum's
    // range, and casting it to the enum would be undefined.
    if (p.rawSpace) std::memcpy(&h.cupsColorSpace, &p.rawSpace, sizeof p.rawSpace);
    h.cupsColorOrder = p.order;
    // Zero gives packed lines by the page's depth: 50 pixels take 150 bytes at 24 bits and 50
    // bytes at 8 bits.
    h.cupsBytesPerLine = p.bytesPerLine ? p.bytesPerLine : p.width * p.bitsPerPixel / 8;
    cupsRasterWriteHeader2(r, &h);
    // The buffer starts as zeros and is filled for 24-bit pages alone, so a grey page is written
    // as zeros. For a 24-bit page bytesPerLine must be 0 or at least 3 x width, since the loop
    // below stores three bytes per pixel.
    std::vector<uint8_t> line(h.cupsBytesPerLine);
    for (uint32_t y = 0; y < p.height; y++) {
      for (uint32_t x = 0; x < p.width && p.bitsPerPixel == 24; x++)
        for (int c = 0; c < 3; c++) line[x * 3 + c] = colour(x, y, c, static_cast<int>(n));
      cupsRasterWritePixels(r, line.data(), static_cast<unsigned>(line.size()));
    }
  }
  // Closing the raster stream does not close the descriptor it was opened on, so that is closed
  // separately.
  cupsRasterClose(r);
  close(fd);
  // The cut comes after both closes, when the whole job is in the file. It is an EXPECT because an
  // ASSERT cannot be used in a function that returns a value.
  if (cut) EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
  return path;
}

// A job of one page's header only: its pixels are never written.
std::string writeHeader(const std::string& path, const Page& p) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  cups_page_header2_t h{};
  h.cupsWidth = p.width;
  h.cupsHeight = p.height;
  h.HWResolution[0] = h.HWResolution[1] = p.dpi;
  h.PageSize[0] = p.pointsW;
  h.PageSize[1] = p.pointsH;
  h.cupsBitsPerColor = 8;
  // Depth and colour space are fixed here: the page's own `space`, `bitsPerPixel`, `rawSpace` and
  // `order` are ignored.
  h.cupsBitsPerPixel = 24;
  h.cupsColorSpace = CUPS_CSPACE_RGB;
  // No line buffer is made from this length, so a header can claim any size without the test
  // having to allocate it.
  h.cupsBytesPerLine = p.bytesPerLine ? p.bytesPerLine : p.width * 3;
  cupsRasterWriteHeader2(r, &h);
  cupsRasterClose(r);
  close(fd);
  return path;
}

// A small page whose header claims lines of nearly 2 GB.
const Page kLongLines{40, 70, 100, 612, 792, CUPS_CSPACE_RGB, 24, 0x78000000};

// Two views of one run: `files` is the list writePages fills in, `created` the paths it reports
// through its callback. For a job that succeeds the two are expected to be equal.
struct Written {
  std::vector<std::string> files;
  std::vector<std::string> created;
};

size_t openDescriptors() {
  size_t n = 0;
  // Listing the folder opens a descriptor on the folder itself. is_directory follows the link and
  // so leaves that one out, along with other descriptors open on folders.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += !e.is_directory();
  return n;
}

// An exception from writePages passes through to the caller, and what had been collected in `w` is
// then lost.
Written write(const std::string& source, const std::string& base) {
  Written w;
  cupsraster::writePages(source.c_str(), base, w.files,
                         [&](const std::string& path) { w.created.push_back(path); });
  return w;
}

TEST(CupsRaster, PaperCodesByPageSize) {
  // Sizes are in points, and several sit close to a limit: 842 wide gives 8 but 843 gives 4,
  // however low the page, and 300 x 600 gives 27 where 312 x 625 gives 28. A size without an exact
  // match, such as 560 x 700, still gets a code.
  struct Case {
    uint32_t w, h, code;
  } cases[] = {{612, 792, 1}, {595, 842, 9},  {842, 1191, 8}, {843, 100, 4},  {595, 800, 9},
               {560, 700, 9}, {300, 600, 27}, {312, 625, 28}, {612, 1008, 5}, {0, 0, 27}};
  for (const Case& c : cases)
    EXPECT_EQ(cupsraster::paperCode(c.w, c.h), c.code) << c.w << "x" << c.h;
}

TEST(CupsRaster, PagesBecomePageFilesTheViewerReadsBack) {
  plattest::ScratchDir dir;
  // ZRLE works in tiles of 64 x 64, and these sizes leave partial ones: 131 x 77 is two tiles and
  // 3 pixels wide, one tile and 13 pixels high. The last page is exactly one tile wide.
  std::vector<Page> pages = {
      {200, 150, 100, 612, 792}, {131, 77, 72, 595, 842}, {64, 300, 300, 900, 1300}};
  std::string source = writeRaster(dir / "job.ras", pages);
  Written w = write(source, dir / "qtm-7");
  ASSERT_EQ(w.files.size(), 3u);
  EXPECT_EQ(w.created, w.files);
  const uint32_t codes[] = {1, 9, 4};
  for (size_t n = 0; n < pages.size(); n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(w.files[n], dir / ("qtm-7-" + std::to_string(n) + ".zrle"));
    print::PageHeader header;
    auto pb = print::readPageFile(w.files[n].c_str(), &header);
    ASSERT_TRUE(pb);
    const Page& p = pages[n];
    EXPECT_EQ(header.width, p.width);
    EXPECT_EQ(header.height, p.height);
    // The paper size follows from pixels and resolution, not from the page size in points, which
    // decides the size code. 200 pixels at 100 dpi are 508 tenths of a millimetre, though the
    // header says 612 points.
    EXPECT_EQ(header.paperWidth, static_cast<uint32_t>(p.width * 254.0 / p.dpi + 0.5));
    EXPECT_EQ(header.paperLength, static_cast<uint32_t>(p.height * 254.0 / p.dpi + 0.5));
    EXPECT_EQ(header.sizeCode, codes[n]);
    EXPECT_EQ(header.extra, 1u);
    int32_t stride;
    // The stride counts pixels, not bytes, so it can index the 32-bit pointer directly.
    const auto* px = reinterpret_cast<const uint32_t*>(pb->getPixelsR(pb->getRect(), &stride));
    // Wrong pixels are counted, so a bad page gives one failure instead of up to 30000.
    int wrong = 0;
    for (uint32_t y = 0; y < p.height; y++)
      for (uint32_t x = 0; x < p.width; x++) {
        uint32_t v = px[size_t(y) * size_t(stride) + x];
        // Red is in the high byte of 0xRRGGBB and the unused top byte is masked off. The first
        // pixel of page 0 has the channels 0, 50 and 100, which makes 0x003264.
        uint32_t want = uint32_t(colour(x, y, 0, int(n))) << 16 |
                        uint32_t(colour(x, y, 1, int(n))) << 8 | colour(x, y, 2, int(n));
        wrong += (v & 0xffffff) != want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(CupsRaster, AnA4PageAt300DpiHasItsPaperInTenthsOfAMillimetre) {
  plattest::ScratchDir dir;
  // These numbers need the rounding: 2480 x 254 / 300 is 2099.73, which must become 2100, and 3508
  // x 254 / 300 is 2970.11, which must become 2970.
  std::string source = writeRaster(dir / "a4.ras", {{2480, 3508, 300, 595, 842}});
  Written w = write(source, dir / "a4");
  ASSERT_EQ(w.files.size(), 1u);
  print::PageHeader header;
  ASSERT_TRUE(print::readPageFile(w.files[0].c_str(), &header));
  EXPECT_EQ(std::vector<uint32_t>({header.width, header.height, header.paperWidth,
                                   header.paperLength, header.sizeCode, header.extra}),
            std::vector<uint32_t>({2480, 3508, 2100, 2970, 9, 1}));
}

TEST(CupsRaster, AGreyPageEndsTheJobThere) {
  plattest::ScratchDir dir;
  Page grey{50, 40, 100, 612, 792, CUPS_CSPACE_W, 8};
  std::string source =
      writeRaster(dir / "g.ras", {{50, 40, 100, 612, 792}, grey, {50, 40, 100, 612, 792}});
  // One file, not two: the RGB page after the grey one is not written either, and the job ends
  // without an exception.
  EXPECT_EQ(write(source, dir / "g").files.size(), 1u);
  source = writeRaster(dir / "g0.ras", {grey});
  EXPECT_TRUE(write(source, dir / "g0").files.empty());
  // A colour space no CUPS has: an unsupported page, read as the number it is.
  Page odd{50, 40, 100, 612, 792};
  odd.rawSpace = 81921;
  source = writeRaster(dir / "odd.ras", {odd});
  EXPECT_TRUE(write(source, dir / "odd").files.empty());
  // Colours in bands or planes: the same line length, not chunky pixels.
  for (cups_order_t order : {CUPS_ORDER_BANDED, CUPS_ORDER_PLANAR}) {
    Page apart{50, 40, 100, 612, 792};
    apart.order = order;
    source = writeRaster(dir / "apart.ras", {apart});
    EXPECT_TRUE(write(source, dir / "apart").files.empty()) << order;
  }
}

TEST(CupsRaster, ACutStreamAndHeadersThatDoNotFitFail) {
  plattest::ScratchDir dir;
  std::string whole = writeRaster(dir / "whole.ras", {{100, 100, 100, 612, 792}});
  // The same page is written whole first to learn its size. Half of that still holds the full
  // header, so the stream ends among the pixels, as the message checked below says.
  size_t size = plattest::readFile(whole).size();
  std::string cut = writeRaster(dir / "cut.ras", {{100, 100, 100, 612, 792}}, size / 2);
  // Counted after both jobs are written and closed, so a difference later can come from the failed
  // write alone.
  const size_t open = openDescriptors();
  try {
    write(cut, dir / "cut");
    ADD_FAILURE() << "a cut stream was written";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unexpected end of CUPS page data");
  }
  // The half-written page's file is closed too.
  EXPECT_EQ(openDescriptors(), open);
  // Each header's line length is not its pixels', or it says nothing of its
  // resolution, or its page is too large.
  std::vector<Page> bad = {{100, 10, 100, 612, 792, CUPS_CSPACE_RGB, 24, 200},
                           {100, 10, 100, 612, 792, CUPS_CSPACE_RGB, 24, 303},
                           kLongLines,
                           {100, 10, 0, 612, 792},
                           {20000, 20000, 100, 612, 792, CUPS_CSPACE_RGB, 24, 60000}};
  // A line of 100 pixels needs 300 bytes, so 200 is too short and 303 is one pixel too long. The
  // last page's 60000 bytes do fit its 20000 pixels, which leaves its size as the reason to refuse
  // it.
  for (size_t n = 0; n < bad.size(); n++) {
    SCOPED_TRACE(n);
    std::string source = writeHeader(dir / ("bad" + std::to_string(n) + ".ras"), bad[n]);
    Written w;
    bool failed = false;
    try {
      w = write(source, dir / ("bad" + std::to_string(n)));
    } catch (const plat::Exception& e) {
      failed = true;
      // Refused at the header, before a line buffer is sized by it.
      EXPECT_EQ(std::string(e.msg()).rfind("Bad CUPS page header", 0), 0u) << e.msg();
    }
    // The library may refuse the header itself; either way no page comes.
    EXPECT_TRUE(failed || w.created.empty());
    EXPECT_TRUE(w.files.empty());
  }
}

// The raster fuzz targets' seeds: small jobs of the kinds above.
TEST(CupsRaster, SeedsAreSmallRasterJobs) {
  plattest::ScratchDir dir;
  Page grey{30, 20, 100, 612, 792, CUPS_CSPACE_W, 8};
  plattest::Corpus corpus;
  corpus["rgb_two_pages"] = plattest::readFile(
      writeRaster(dir / "a.ras", {{40, 70, 100, 612, 792}, {17, 9, 72, 595, 842}}));
  corpus["grey_then_rgb"] =
      plattest::readFile(writeRaster(dir / "b.ras", {grey, {20, 20, 100, 612, 792}}));
  std::string whole = plattest::readFile(writeRaster(dir / "c.ras", {{64, 64, 100, 612, 792}}));
  // Half of a one-page job, cut in memory where the test above truncates the file.
  corpus["cut"] = whole.substr(0, whole.size() / 2);
  corpus["long_lines"] = plattest::readFile(writeHeader(dir / "d.ras", kLongLines));
  // Both targets get the same seeds, so a new entry in the corpus reaches both folders.
  for (const char* target : {"CupsRasterFuzz", "PageWriterFuzz"})
    plattest::checkOrWriteCorpus(std::string(QTM_SOURCE_DIR) + "/libs/print/fuzz/corpus/" + target,
                                 corpus);
}

}  // namespace
