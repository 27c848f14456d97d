#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Loads and stores of pixel values in memory order (three-byte pixels low
// byte first), for any alignment.
namespace rfb::pixelio {

template <int B>
inline uint32_t load(const uint8_t* p) {
  if constexpr (B == 1) {
    return *p;
  } else if constexpr (B == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (B == 3) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  } else {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

template <int B>
inline void store(uint8_t* p, uint32_t v) {
  if constexpr (B == 1) {
    *p = uint8_t(v);
  } else if constexpr (B == 2) {
    uint16_t s = uint16_t(v);
    std::memcpy(p, &s, 2);
  } else if constexpr (B == 3) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
  } else {
    std::memcpy(p, &v, 4);
  }
}

inline uint32_t load(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return load<1>(p);
    case 2:
      return load<2>(p);
    case 3:
      return load<3>(p);
    case 4:
      return load<4>(p);
    default:
      return 0;
  }
}

inline void store(uint8_t* p, int bytes, uint32_t v) {
  switch (bytes) {
    case 1:
      store<1>(p, v);
      break;
    case 2:
      store<2>(p, v);
      break;
    case 3:
      store<3>(p, v);
      break;
    case 4:
      store<4>(p, v);
      break;
    default:
      break;
  }
}

// Fills rows of `width` pixels with one value: the first row pixel by pixel,
// the others copied from it.
inline void fillRows(uint8_t* p, int32_t width, int32_t height, ptrdiff_t rowStep, int bytes,
                     uint32_t pixel) {
  const size_t rowBytes = size_t(width) * bytes;
  switch (bytes) {
    case 1: {
      for (int32_t y = 0; y < height; y++)
        std::memset(p + y * rowStep, int(pixel & 0xff), rowBytes);
      return;
    }
    case 2:
      for (int32_t x = 0; x < width; x++) pixelio::store<2>(p + x * 2, pixel);
      break;
    case 3:
      for (int32_t x = 0; x < width; x++) pixelio::store<3>(p + x * 3, pixel);
      break;
    case 4:
      for (int32_t x = 0; x < width; x++) pixelio::store<4>(p + x * 4, pixel);
      break;
    default:
      return;
  }
  for (int32_t y = 1; y < height; y++) std::memcpy(p + y * rowStep, p, rowBytes);
}

inline bool supported(int bpp) { return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

}  // namespace rfb::pixelio
