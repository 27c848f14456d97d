// Reads a pixel format from the wire; a valid one must survive a write and
// read unchanged, and converting pixels to and from it must give the same
// bytes on every path.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ColourMap.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"

namespace {

std::vector<uint8_t> convert(const rfb::ManagedPixelBuffer& src, const rfb::PixelFormat& df,
                             const rfb::ColourMap* cm, const uint8_t* init, rfb::PixelOp op,
                             rfb::PixelPaths paths) {
  rfb::ManagedPixelBuffer dst(df, src.getRect(), cm);
  dst.imageRect(dst.getRect(), init);
  rfb::setPixelPaths(paths);
  src.copyRectTo({0, 0}, dst, dst.getRect(), op);
  rfb::setPixelPaths(rfb::PixelPaths::kVector);
  int32_t stride;
  const uint8_t* p = dst.getPixelsR(dst.getRect(), &stride);
  return std::vector<uint8_t>(p, p + dst.sizeBytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  rfb::PixelFormat pf;
  rdr::MemInStream is(data, 16);
  pf.read(is);
  char text[128] = "";
  pf.print(text);
  if (std::strlen(text) > 127) std::abort();
  rfb::PixelFormat native = pf;
  native.makeNativeEndian();
  if (!pf.isValid()) return 0;

  rdr::MemOutStream os;
  pf.write(os);
  rdr::MemInStream back(os.data(), os.length());
  rfb::PixelFormat again;
  again.read(back);
  if (std::memcmp(&again, &pf, sizeof pf) != 0) std::abort();

  // The rest of the input: a palette seed, pixels of this format and of the others.
  data += 16;
  size -= 16;
  // A small palette keeps colour-map searches cheap.
  rfb::ManagedColourMap cm(16);
  for (int i = 0; i < 16; i++) cm.setColour(i, {i * 17, (i * 7 * 17) & 255, 255 - i * 17});
  // Enough pixels for the table and vector shortcuts to be taken.
  const int w = 32, h = 8;
  const size_t need = size_t(w) * h * 4;
  std::vector<uint8_t> pixels(need * 2, 0);
  std::memcpy(pixels.data(), data, size < pixels.size() ? size : pixels.size());

  rfb::ManagedPixelBuffer src(pf, rfb::Rect(0, 0, w, h), &cm);
  src.imageRect(src.getRect(), pixels.data());
  const rfb::PixelFormat others[] = {rfb::PixelFormat::rgb888(), rfb::PixelFormat::rgb565(),
                                     rfb::PixelFormat::argb8888()};
  const rfb::PixelOp ops[] = {rfb::pixelOpCopy, rfb::pixelOpOver};
  for (const rfb::PixelFormat& other : others)
    for (rfb::PixelOp op : ops) {
      for (int dir = 0; dir < 2; dir++) {
        rfb::ManagedPixelBuffer from(dir ? other : pf, rfb::Rect(0, 0, w, h), &cm);
        from.imageRect(from.getRect(), pixels.data());
        const rfb::PixelFormat& to = dir ? pf : other;
        std::vector<uint8_t> plain =
            convert(from, to, &cm, pixels.data() + need, op, rfb::PixelPaths::kPlain);
        // The vector level takes the table shortcuts wherever it has no SIMD form.
        if (convert(from, to, &cm, pixels.data() + need, op, rfb::PixelPaths::kVector) != plain)
          std::abort();
      }
    }
  return 0;
}
