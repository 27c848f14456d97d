/*
 * Works out from a pixel format how wide tile pixels are and how many of their bytes are sent. A
 * 32-bit true-colour pixel drops its first or last byte when no channel mask touches it.
 * channelPositions then finds the byte that holds each colour, for filters that work across
 * channels.
 */
#include "rfbenc/TilePixel.h"

namespace rfb {

TilePixelKind tilePixelKind(const PixelFormat& pf) {
  switch (pf.bpp) {
    case 8:
      return TilePixelKind::k8;
    case 16:
      return TilePixelKind::k16;
    case 32:
      break;
    default:
      return TilePixelKind::kNone;
  }
  // Three-byte pixels are for true colour only; a colour-map index keeps all
  // four bytes, and its unused maxima and shifts are whatever the peer sent.
  if (!pf.trueColour) return TilePixelKind::k32;
  // A shift from the wire may reach 32 (a maximum of 0) or beyond.
  auto at = [](uint16_t max, uint8_t shift) { return shift < 32 ? uint32_t(max) << shift : 0u; };
  uint32_t mask = at(pf.redMax, pf.redShift) | at(pf.greenMax, pf.greenShift) |
                  at(pf.blueMax, pf.blueShift) | at(pf.alphaMax, pf.alphaShift);
  bool big = pf.bigEndian;
  // Shifts 16, 8 and 0 with maxima of 255 give the mask 0x00FFFFFF. Its free top byte comes last
  // in little-endian order, so the first three bytes are kept; in big-endian order it comes first,
  // so the last three are.
  if (!big && mask < (1u << 24)) return TilePixelKind::k32First3;
  if (big && (mask & 0xFF) == 0) return TilePixelKind::k32First3;
  if ((big && mask < (1u << 24)) || (!big && (mask & 0xFF) == 0)) return TilePixelKind::k32Last3;
  return TilePixelKind::k32;
}

int cpixelBytes(TilePixelKind kind) {
  switch (kind) {
    case TilePixelKind::k8:
      return 1;
    case TilePixelKind::k16:
      return 2;
    case TilePixelKind::k32:
      return 4;
    case TilePixelKind::k32First3:
    case TilePixelKind::k32Last3:
      return 3;
    default:
      return 0;
  }
}

int tileBytesPerPixel(TilePixelKind kind) {
  switch (kind) {
    case TilePixelKind::k8:
      return 1;
    case TilePixelKind::k16:
      return 2;
    case TilePixelKind::kNone:
      return 0;
    default:
      return 4;
  }
}

namespace {

int bytePosition(const PixelFormat& pf, int max, int shift) {
  // A channel has a position only if it fills one whole byte. Shift 16 is byte 2 in little-endian
  // order and byte 1 in big-endian order.
  if (max != 255 || shift % 8 != 0 || shift > 24) return -1;
  int p = shift / 8;
  return pf.bigEndian ? 3 - p : p;
}

}  // namespace

ChannelPositions channelPositions(const PixelFormat& pf, TilePixelKind kind) {
  ChannelPositions pos;
  if (tileBytesPerPixel(kind) != 4) return pos;
  pos.red = bytePosition(pf, pf.redMax, pf.redShift);
  pos.green = bytePosition(pf, pf.greenMax, pf.greenShift);
  pos.blue = bytePosition(pf, pf.blueMax, pf.blueShift);
  if (kind == TilePixelKind::k32First3) {
    pos.spare = 3;
  } else if (kind == TilePixelKind::k32Last3) {
    pos.spare = 0;
  } else {
    for (int p = 0; p < 4; p++) {
      if (p != pos.red && p != pos.green && p != pos.blue) {
        pos.spare = p;
        break;
      }
    }
  }
  return pos;
}

}  // namespace rfb
