/*
 * Writes page files to a temporary folder, turns them into PDFs and judges the result with outside
 * programs. Broken files must fail with the right message, both when read alone and as part of a
 * document. Good ones are decoded and compared pixel by pixel, then written as a PDF that qpdf
 * checks, pdfinfo measures and poppler's renderers draw back into images. The tests need those
 * command line tools installed, and they share a fixture that makes the folder, writes files and
 * runs commands.
 */
#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PageFiles.h"
#include "plat/Exception.h"
#include "print/PageImagePdf.h"
#include "rfb/ManagedPixelBuffer.h"

namespace print {
namespace {

using printtest::blockColour;
using printtest::pageFile;
using printtest::pageImage;
using Layout = printtest::PageLayout;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;

class PageImagePdf : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char tmpl[] = "/tmp/qtm-pages-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is handed to a reader.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Error output is merged into the result so that a failed check can print it. The status is the
  // one pclose returns, which is 0 when the command exits with 0.
  static std::string run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
  }
  std::string dir_;
};

TEST_F(PageImagePdf, BadPageFilesFail) {
  auto pb = pageImage(40, 30, 1);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  Layout type10;
  type10.type = 0x0010;
  Layout down1;
  // Moved down one row and made one row shorter, the rectangle still ends at the page's bottom
  // edge, so its start is the thing that is wrong.
  down1.y = 1;
  down1.dh = -1;
  Layout narrow;
  narrow.dw = -1;
  Layout wide;
  wide.headerW = 70000;
  Layout side;
  // 40000 fits an unsigned 16-bit number but is past 32767. The 9000 x 9000 page below fits on
  // both sides and is refused for its 81 million pixels.
  side.headerW = 40000;
  Layout huge;
  huge.headerW = 9000;
  huge.headerH = 9000;
  const std::string good = pageFile(*pb, 2100, 2970);
  // Paper is in tenths of a millimetre: 10 are 2.83 points, just under 3, and 50801 is one more
  // than the 50800 that make 14400 points. The last two cases have an empty message, which matches
  // any text, so they just have to throw. The header is six 32-bit numbers, 24 bytes, and 10 bytes
  // end inside the third.
  const Case cases[] = {
      {"type 0x0010", pageFile(*pb, 2100, 2970, type10), "Protocol error: Bad ZRLE msg type 0x10"},
      {"starts at (0, 1)", pageFile(*pb, 2100, 2970, down1), "Protocol error: Bad ZRLE rect"},
      {"one pixel narrower", pageFile(*pb, 2100, 2970, narrow), "Protocol error: Bad ZRLE rect"},
      {"wider than 16 bits", pageFile(*pb, 2100, 2970, wide), "Bad ZRLE page size 70000x30"},
      {"past the buffer's signed 16 bits", pageFile(*pb, 2100, 2970, side),
       "Bad ZRLE page size 40000x30"},
      {"past the page limit", pageFile(*pb, 2100, 2970, huge), "Bad ZRLE page size 9000x9000"},
      {"no paper width", pageFile(*pb, 0, 2970), "Protocol error: Bad paper size 0x2970"},
      {"no paper length", pageFile(*pb, 2100, 0), "Protocol error: Bad paper size 2100x0"},
      {"paper under 3 points", pageFile(*pb, 10, 2970), "Bad paper size 10x2970"},
      {"paper over 14400 points", pageFile(*pb, 2100, 50801), "Bad paper size 2100x50801"},
      {"paper past 32 bits' half", pageFile(*pb, 0x80000000u, 0xffffffffu),
       "Bad paper size 2147483648x4294967295"},
      {"header cut short", good.substr(0, 10), ""},
      {"data cut short", good.substr(0, good.size() - 5), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write("page.zrle", c.bytes);
    try {
      readPageFile(path.c_str(), nullptr);
      // Without this, a bad file that reads without an exception would pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const plat::Exception& e) {
      EXPECT_THAT(e.msg(), HasSubstr(c.message));
    }
    // A bad page ends the whole document: nothing is written.
    std::string pdf = dir_ + "/bad.pdf";
    // A good page goes first, so the call has to fail even though part of the document could be
    // written.
    std::string first = write("first.zrle", good);
    EXPECT_THROW(writePageImagesPdf({first.c_str(), path.c_str()}, pdf.c_str()), plat::Exception);
  }
}

TEST_F(PageImagePdf, PageFileDecodesToTheSourcePixels) {
  auto pb = pageImage(150, 70, 2);  // partial tiles at the right and bottom
  std::string path = write("page.zrle", pageFile(*pb, 2159, 2794));
  PageHeader h;
  auto got = readPageFile(path.c_str(), &h);
  EXPECT_EQ(h.width, 150u);
  EXPECT_EQ(h.height, 70u);
  EXPECT_EQ(h.paperWidth, 2159u);
  EXPECT_EQ(h.paperLength, 2794u);
  // The two buffers may have rows of different lengths, so each is indexed with its own stride.
  int32_t s1, s2;
  const auto* a = reinterpret_cast<const uint32_t*>(pb->getPixelsR(pb->getRect(), &s1));
  const auto* b = reinterpret_cast<const uint32_t*>(got->getPixelsR(got->getRect(), &s2));
  for (int32_t y = 0; y < 70; y++)
    for (int32_t x = 0; x < 150; x++)
      ASSERT_EQ(a[y * s1 + x] & 0xFFFFFF, b[y * s2 + x] & 0xFFFFFF) << x << "," << y;
}

// Reads a binary PPM that pdftoppm wrote.
std::vector<uint8_t> readPpm(const std::string& path, int* w, int* h) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval;
  in >> magic >> *w >> *h >> maxval;
  // One whitespace byte separates the header from the pixels. Left unread, it would shift every
  // colour value by one byte.
  in.get();
  std::vector<uint8_t> rgb(size_t(*w) * size_t(*h) * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  return rgb;
}

TEST_F(PageImagePdf, JobsBecomeOnePdfPageEach) {
  const int32_t w = 248, h = 351;  // A4 at 30 dpi
  for (int pages : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    std::vector<std::string> paths;
    std::vector<const char*> files;
    for (int i = 0; i < pages; i++)
      paths.push_back(write("p" + std::to_string(i) + ".zrle",
                            pageFile(*pageImage(w, h, uint32_t(i + 10)), 2100, 2970)));
    // The pointers are taken once all paths are stored: growing the vector moves its strings,
    // which can leave earlier c_str() results dangling.
    for (const auto& p : paths) files.push_back(p.c_str());
    std::string pdf = dir_ + "/job" + std::to_string(pages) + ".pdf";
    ASSERT_NO_THROW(writePageImagesPdf(files, pdf.c_str()));

    int status;
    std::string check = run("qpdf --check '" + pdf + "'", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(run("qpdf --show-npages '" + pdf + "'"), std::to_string(pages) + "\n");
    // pdfinfo looks at page 1, which a document without pages lacks.
    if (pages == 0) continue;
    std::string info = run("pdfinfo '" + pdf + "'", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_THAT(info, ContainsRegex("Pages: +" + std::to_string(pages) + "\n"));
    // 2100 tenths of a millimetre are 2100 / 254 x 72 = 595.276 points, and 2970 are 841.89.
    EXPECT_THAT(info, ContainsRegex("Page size: +595\\.276 x 841\\.89 pts"));

    for (int i = 0; i < pages; i++) {
      std::string out = dir_ + "/r" + std::to_string(i);
      std::string n = std::to_string(i + 1);
      // The page is drawn at the source image's size, so pixel (x, y) of the output can be
      // compared with block (x, y) of the source. With -singlefile the output name gets no page
      // number, just ".ppm".
      std::string r =
          run("pdftoppm -f " + n + " -l " + n + " -singlefile -scale-to-x " + std::to_string(w) +
                  " -scale-to-y " + std::to_string(h) + " '" + pdf + "' '" + out + "'",
              &status);
      ASSERT_EQ(status, 0) << r;
      int rw, rh;
      std::vector<uint8_t> rgb = readPpm(out + ".ppm", &rw, &rh);
      ASSERT_EQ(rw, w);
      ASSERT_EQ(rh, h);
      // Block centres, away from the resampled edges; each page its own image.
      int off = 0;
      for (int32_t y = 4; y < h - 4; y += 8) {
        for (int32_t x = 4; x < w - 4; x += 8) {
          // The seed is the one the page was made with, so pages in the wrong order fail here.
          uint32_t want = blockColour(x, y, uint32_t(i + 10));
          const uint8_t* px = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
          int d = std::abs(px[0] - int(want >> 16)) + std::abs(px[1] - int((want >> 8) & 0xFF)) +
                  std::abs(px[2] - int(want & 0xFF));
          // Up to 12 is allowed over the three channels together for small changes in drawing. The
          // blocks' colours are far enough apart for a wrong block to exceed it.
          if (d > 12) off++;
        }
      }
      EXPECT_EQ(off, 0) << "page " << i + 1;
    }
  }
}

// A page goes into the PDF in bands of rows, each reaching into the next.
// Renderers that smooth image edges (poppler's cairo output, as document
// viewers draw) show no line where two bands meet, down to thumbnail sizes;
// a flat grey page shows any.
TEST_F(PageImagePdf, APageInBandsShowsNoSeams) {
  rfb::ManagedPixelBuffer grey(pagePixelFormat(), rfb::Rect(0, 0, 400, 1800));
  int32_t stride;
  auto* px = reinterpret_cast<uint32_t*>(grey.getPixelsRW(grey.getRect(), &stride));
  for (int32_t y = 0; y < 1800; y++)
    for (int32_t x = 0; x < 400; x++) px[y * stride + x] = 0x808080;
  const std::string page = write("grey.zrle", pageFile(grey, 2100, 2970));
  const std::string pdf = dir_ + "/grey.pdf";
  writePageImagesPdf({page.c_str()}, pdf.c_str());
  struct Renderer {
    const char* name;
    std::string command;  // makes <out>.png
  } renderers[] = {
      {"pdftocairo", "pdftocairo -png -singlefile"},
      {"pdftoppm", "pdftoppm -png -singlefile"},
  };
  for (const Renderer& renderer : renderers) {
    // 1800 rows on 297 mm are about 154 dpi, so each of these resolutions shrinks the page in
    // height, from slightly at 150 to about an eighth at 18.
    for (int dpi : {18, 37, 72, 101, 150}) {
      SCOPED_TRACE(std::string(renderer.name) + " at " + std::to_string(dpi) + " dpi");
      const std::string out = dir_ + "/grey-" + std::to_string(dpi);
      int status;
      const std::string log =
          run(renderer.command + " -r " + std::to_string(dpi) + " '" + pdf + "' '" + out + "'",
              &status);
      ASSERT_EQ(status, 0) << log;
      cairo_surface_t* image = cairo_image_surface_create_from_png((out + ".png").c_str());
      // On failure cairo returns a surface in an error state, not null, so the status has to be
      // checked before its size and data are used.
      ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
      const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
      // Cairo's stride is in bytes, unlike the pixel buffer's above, so it is added to a byte
      // pointer before the cast.
      const int rowBytes = cairo_image_surface_get_stride(image);
      const uint8_t* data = cairo_image_surface_get_data(image);
      // Rows away from the page's own edges, each against the grey.
      int worstRow = -1, worst = 0;
      for (int y = 2; y < h - 2; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(rowBytes));
        for (int x = 2; x < w - 2; x++) {
          // Blue, green and red are checked one by one; the top byte is left out.
          for (int shift : {0, 8, 16}) {
            const int d = std::abs(int((row[x] >> shift) & 0xff) - 0x80);
            if (d > worst) {
              worst = d;
              worstRow = y;
            }
          }
        }
      }
      cairo_surface_destroy(image);
      // A channel may be off by 2, so 0x82 passes and 0x83 fails. The row in the message tells
      // where a seam lies.
      EXPECT_LE(worst, 2) << "row " << worstRow << " of " << h;
    }
  }
}

TEST_F(PageImagePdf, PaperSetsThePageSizeWhateverThePixels) {
  // The image is twice as wide as high while the paper is upright, so a page size taken from the
  // pixels would not match.
  auto pb = pageImage(64, 32, 3);  // not the paper's shape
  std::string page = write("p.zrle", pageFile(*pb, 2100, 2970));
  std::string letter = write("l.zrle", pageFile(*pb, 2159, 2794));
  // The least and most paper a page may have.
  std::string strip = write("s.zrle", pageFile(*pb, kMinPaperSide, kMaxPaperSide));
  std::string pdf = dir_ + "/sizes.pdf";
  writePageImagesPdf({page.c_str(), letter.c_str(), strip.c_str()}, pdf.c_str());
  int status;
  std::string check = run("qpdf --check '" + pdf + "'", &status);
  EXPECT_EQ(status, 0) << check;
  std::string info = run("pdfinfo -f 1 -l 3 '" + pdf + "'");
  EXPECT_THAT(info, ContainsRegex("Page +1 size: +595\\.276 x 841\\.89 pts"));
  // 2159 x 2794 tenths of a millimetre are 8.5 x 11 inches, which gives whole points.
  EXPECT_THAT(info, ContainsRegex("Page +2 size: +612 x 792 pts"));
  // Three points are 10.58 tenths of a millimetre, so the least whole number allowed is 11, or
  // 3.118 points. The pattern leaves the digits after 3.11 open.
  EXPECT_THAT(info, ContainsRegex("Page +3 size: +3\\.11[0-9]* x 14400 pts")) << info;
}

}  // namespace
}  // namespace print
