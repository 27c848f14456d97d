#pragma once

#include <cstdint>

#include "rfb/Rgba.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

class ColourMap;

// How a pixel's colour is packed into 8, 16, 24 or 32 bits. A pixel value
// holds the pixel's bytes as they lie in memory, read little-endian; for a
// big-endian format of 16 or 32 bpp the channel arithmetic works on the
// byte-swapped value.
class PixelFormat {
 public:
  // 8 bpp bgr233.
  PixelFormat() = default;
  PixelFormat(int bpp, int depth, bool bigEndian, bool trueColour, int redMax, int greenMax,
              int blueMax, int redShift, int greenShift, int blueShift, int alphaShift = 0,
              int alphaMax = 0);

  bool equal(const PixelFormat& other) const;
  bool isValid() const;
  // Depth becomes the number of bits the channels use (true colour only).
  void updateDepth();
  bool isByteAligned() const;
  // Rewrites a big-endian format as the little-endian one that reads the
  // same memory the same way; false (nothing changed) when that cannot be done.
  bool makeNativeEndian();

  // The 16-byte wire form. read keeps alpha only when the depth accounts for it.
  void read(rdr::InStream& is);
  void write(rdr::OutStream& os) const;

  // Appends the long text form ("depth 24 (32 bpp) little-endian rgb888").
  void print(char (&buf)[128]) const;
  // The short form: "rgb565", "bgr233", "pal8" and the like, any case.
  bool parse(const char* text);

  uint32_t pixelFromRGBA(const Rgba& colour, const ColourMap* cm) const;
  // Encodes without alpha: the alpha bits stay 0.
  uint32_t pixelFromRGB(const Rgb& colour, const ColourMap* cm) const;
  // Decoding fills a colour the caller zeroed; a colour-map format without a
  // map leaves r, g and b as they were.
  void rgbaFromPixel(uint32_t pixel, Rgba* colour, const ColourMap* cm) const;
  void rgbFromPixel(uint32_t pixel, Rgb* colour, const ColourMap* cm) const;

  int bytesPerPixel() const { return bpp / 8; }
  // True when a pixel value needs its bytes swapped before channel arithmetic.
  bool swapped() const { return bigEndian && (bpp == 16 || bpp == 32); }
  uint32_t swap(uint32_t pixel) const;

  static const PixelFormat& rgb888();
  static const PixelFormat& bgr888();
  static const PixelFormat& rgb565();
  static const PixelFormat& rgb555();
  static const PixelFormat& rgb222();
  static const PixelFormat& rgb111();
  static const PixelFormat& pal8();
  static const PixelFormat& argb8888();
  // Named after the order of the bytes of a pixel in memory.
  static const PixelFormat& byteBGRX();
  static const PixelFormat& byteBGRA();
  static const PixelFormat& byteRGBX();
  static const PixelFormat& byteRGBA();

  uint8_t bpp = 8;
  uint8_t depth = 8;
  bool bigEndian = false;
  bool trueColour = true;
  uint16_t redMax = 7;
  uint16_t greenMax = 7;
  uint16_t blueMax = 3;
  uint16_t alphaMax = 0;
  uint8_t redShift = 0;
  uint8_t greenShift = 3;
  uint8_t blueShift = 6;
  uint8_t alphaShift = 0;
};

}  // namespace rfb
