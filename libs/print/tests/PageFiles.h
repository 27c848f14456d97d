#pragma once
// Page files of page-image print jobs, made with the project's ZRLE encoder.
#include <cstdint>
#include <memory>
#include <string>

namespace rfb {
class ManagedPixelBuffer;
}

namespace printtest {

// Screen-like content: 8 x 8 blocks of far-apart colours, 0xRRGGBB.
uint32_t blockColour(int32_t x, int32_t y, uint32_t seed);
std::unique_ptr<rfb::ManagedPixelBuffer> pageImage(int32_t w, int32_t h, uint32_t seed);

// Ways to spoil a page file.
struct PageLayout {
  uint32_t type = 0x8010;
  uint32_t x = 0, y = 0;
  int32_t dw = 0, dh = 0;             // added to the rectangle's size
  uint32_t headerW = 0, headerH = 0;  // else the image's size
};

// A page file of the image on paper of the given tenths of a millimetre.
std::string pageFile(const rfb::ManagedPixelBuffer& pb, uint32_t paperW, uint32_t paperL,
                     const PageLayout& layout = {});

}  // namespace printtest
