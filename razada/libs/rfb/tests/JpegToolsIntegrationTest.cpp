// JPEG rectangles held against libjpeg-turbo's own command-line tools:
// cjpeg makes images for our decoder, djpeg decodes what our encoder makes,
// and both sides must agree to the byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"
#include "rdr/MemOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/JpegEncoder.h"
#include "rfb/ManagedPixelBuffer.h"

namespace rfb {
namespace {

// Little-endian with shifts 16, 8 and 0, so in memory blue is byte 0, green byte 1, red byte 2 and
// byte 3 carries no colour; rgbOf puts its words together in that order.
const PixelFormat kPf(32, 24, false, true, 255, 255, 255, 16, 8, 0);

// The tool's full path from PATH, or empty.
std::string findTool(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH, as in "/bin::/usr/bin", means the current directory.
    std::string full = (dir.empty() ? "." : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

// A file that can't be opened reads as an empty string, which parsePpm then turns into an empty
// Ppm.
std::string readFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The stream closes on return, so a tool started afterwards finds all the bytes on disk.
void writeFile(const std::string& name, const std::string& data) {
  std::ofstream f(name, std::ios::binary);
  f.write(data.data(), std::streamsize(data.size()));
}

// Width and height of 0 stand for a failed parse; the tests check the width before they compare
// samples.
struct Ppm {
  int w = 0, h = 0;
  std::string rgb;
};

// A binary PPM with a maximum of 255 (what djpeg writes).
Ppm parsePpm(const std::string& data) {
  Ppm p;
  std::istringstream in(data);
  std::string magic;
  int max = 0;
  in >> magic >> p.w >> p.h >> max;
  // Exactly one byte: skipping more would swallow samples that happen to equal a space or newline.
  in.get();  // the single white space before the samples
  if (magic != "P6" || max != 255 || !in) return Ppm{};
  p.rgb = data.substr(size_t(in.tellg()));
  // A 45 x 29 image needs 3915 sample bytes; both a short file and trailing bytes are refused.
  if (p.rgb.size() != size_t(p.w) * size_t(p.h) * 3) return Ppm{};
  return p;
}

std::string makePpm(int w, int h, const std::string& rgb) {
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + rgb;
}

// RGB samples with smooth shading and a few hard edges.
std::string picture(int w, int h) {
  std::string rgb(size_t(w * h * 3), '\0');
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      char* p = &rgb[size_t((y * w + x) * 3)];
      // Patches of 11 x 7 pixels, out of step with JPEG's 8-pixel blocks, so edges also fall
      // inside blocks.
      bool edge = (x / 11 + y / 7) % 3 == 0;
      p[0] = char(x * 255 / w);
      p[1] = char(edge ? 30 : y * 255 / h);
      p[2] = char((x * y) & 0xFF);
    }
  return rgb;
}

// The decoded pixels of kPf as RGB samples.
std::string rgbOf(const std::vector<uint8_t>& pixels) {
  std::string rgb;
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    uint32_t v = uint32_t(pixels[i]) | uint32_t(pixels[i + 1]) << 8 |
                 uint32_t(pixels[i + 2]) << 16 | uint32_t(pixels[i + 3]) << 24;
    Rgba c;
    kPf.rgbaFromPixel(v, &c, nullptr);
    rgb += char(c.r);
    rgb += char(c.g);
    rgb += char(c.b);
  }
  return rgb;
}

class JpegTools : public ::testing::Test {
 protected:
  void SetUp() override {
    cjpeg_ = findTool("cjpeg");
    djpeg_ = findTool("djpeg");
    if (cjpeg_.empty() || djpeg_.empty()) GTEST_SKIP() << "cjpeg or djpeg not installed";
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/qtm-jpegtools-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    registerDecoders();
  }
  void TearDown() override {
    // rmdir takes only an empty directory, so the files go first.
    for (const char* f : {"in.ppm", "in.jpg", "out.ppm"}) std::remove((dir_ + "/" + f).c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  std::string file(const char* name) const { return dir_ + "/" + name; }
  // Runs tool with the arguments; the paths are ours, made above.
  void run(const std::string& tool, const std::string& args) {
    std::string cmd = tool + " " + args + " 2>&1";
    // A failed ASSERT leaves only this helper; the calling test carries on to its own checks.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // djpeg's decoding with the fast integer DCT, which the decoder uses too.
  Ppm djpeg(const std::string& jpeg) {
    writeFile(file("in.jpg"), jpeg);
    run(djpeg_, "-dct fast -ppm -outfile " + file("out.ppm") + " " + file("in.jpg"));
    return parsePpm(readFile(file("out.ppm")));
  }

  std::string cjpeg_, djpeg_, dir_;
};

TEST_F(JpegTools, OurDecoderAgreesWithDjpegOnCjpegImages) {
  // 45 = 2 * 16 + 13 and 29 = 16 + 13, so the last column and row are cut with 16-pixel units as
  // well as with 8-pixel ones.
  const int w = 45, h = 29;  // partial blocks at the right and bottom
  writeFile(file("in.ppm"), makePpm(w, h, picture(w, h)));
  // Besides quality, these vary the stream itself: full-size chroma, Huffman tables made for the
  // image, and restart markers after each row of blocks.
  for (const char* options : {"-quality 50", "-quality 95", "-quality 75 -sample 1x1",
                              "-quality 80 -optimize", "-quality 60 -restart 1"}) {
    SCOPED_TRACE(options);
    run(cjpeg_, std::string(options) + " -outfile " + file("in.jpg") + " " + file("in.ppm"));
    const std::string jpeg = readFile(file("in.jpg"));
    Ppm want = djpeg(jpeg);
    ASSERT_EQ(want.w, w);
    const Rect frame(0, 0, w, h);
    test::Delivery d;
    d.kind = test::Delivery::kRandom;
    test::DecodeResult got = test::decodeRects(encodingJPEG, kPf, frame, {frame}, jpeg, d, 3);
    // EXPECT_TRUE on the comparison keeps thousands of binary bytes out of a failure's output.
    EXPECT_TRUE(rgbOf(got.pixels) == want.rgb);
  }
}

class Sink : public EncoderCallback {
 public:
  // Matches the protocol given to decodeRects below, so encoder and decoder assume the same
  // layout.
  int protocolMajor() const override { return 4; }
};

TEST_F(JpegTools, DjpegDecodesOurImagesAsOurDecoderDoes) {
  const int w = 37, h = 22;
  const std::string rgb = picture(w, h);
  const Rect frame(0, 0, w, h);
  ManagedPixelBuffer pb(kPf, frame);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Read as unsigned, since a plain char may be signed and would make samples above 127
      // negative.
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&rgb[size_t((y * w + x) * 3)]);
      pb.setPixel(plat::Point(x, y), kPf.pixelFromRGBA(Rgba{p[0], p[1], p[2], 255}, nullptr));
    }
  for (int quality : {10, 50, 95, 100}) {
    SCOPED_TRACE(quality);
    Sink sink;
    JpegEncoder enc(&sink, encodingJPEG);
    enc.setQuality(quality);
    rdr::MemOutStream out;
    enc.encodeRect(frame, out, pb, pb);
    // The encoded rectangle goes to djpeg as a file with nothing added or removed, so it has to be
    // a complete JPEG by itself.
    const std::string jpeg(reinterpret_cast<const char*>(out.data()), size_t(out.length()));
    Ppm theirs = djpeg(jpeg);
    ASSERT_EQ(theirs.w, w);
    ASSERT_EQ(theirs.h, h);
    test::Delivery d;
    test::DecodeResult ours = test::decodeRects(encodingJPEG, kPf, frame, {frame}, jpeg, d, 4);
    // JPEG loses detail, so the two decodings are held against each other and not against the
    // source picture.
    EXPECT_TRUE(rgbOf(ours.pixels) == theirs.rgb);
  }
}

}  // namespace
}  // namespace rfb
