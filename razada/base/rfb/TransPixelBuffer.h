#pragma once

#include <cstdint>
#include <memory>

#include "rfb/PixelBuffer.h"

namespace rfb {

class ColorCubeOrth;
class ManagedPixelBuffer;

// Presents a source buffer in another pixel format, translating rectangles
// on demand through lookup tables built whenever a format or palette
// changes. The source is not owned and must outlive the view; pointers from
// getPixelsR stay valid until the next call.
class TransPixelBuffer : public PixelBuffer {
 public:
  // How rectangles are turned into the output format.
  enum class Method {
    kNone,  // pass-through: the formats agree
    kSimple,
    kChannel,
    kChannelCube,
    kShuffle32To24,
    kShuffle24To32,
    kShuffle32To32,
  };

  // channelTables16: 16-bit true-colour input uses three small tables rather
  // than one of 65536 entries.
  explicit TransPixelBuffer(bool channelTables16 = false);
  ~TransPixelBuffer() override;

  void setSource(PixelBuffer* source);
  PixelBuffer* source() const { return source_; }
  void setPF(const PixelFormat& pf);
  // An explicit output palette (not owned), or null.
  void setColourMap(const ColourMap* cm);
  // Colours lose the precision that this true-colour format lacks; takes
  // effect at the next rebuild. Colour-map formats are ignored.
  void setLimitPF(const PixelFormat& pf);

  void getImage(void* dst, const Rect& r, int32_t dstStride = 0) const override;
  // The explicit palette, else the cube, else the source's palette.
  const ColourMap* getColourMap() const override;
  const uint8_t* getPixelsR(const Rect& r, int32_t* stride) const override;
  void grabRegion(const Region& region) override;

  // The cube when there is one, else the source's palette.
  const ColourMap* cubeOrSourceColourMap() const;
  Method method() const { return method_; }
  // Bytes of one table entry, 0 without a table.
  int tableEntryBytes() const { return table_ ? entryBytes_ : 0; }

  using TransFn = void (*)(const void* table, const PixelFormat& inPF, const uint8_t* in,
                           int32_t inStride, const PixelFormat& outPF, uint8_t* out,
                           int32_t outStride, int32_t width, int32_t height);

 private:
  void rebuild();
  bool limitAllows() const;
  void useSimple(const ColourMap* inCm, const ColourMap* outCm, const PixelFormat* limit);
  void useChannel(const PixelFormat* limit);
  void useChannelCube(const ColourMap* palette, const ColorCubeOrth* cube, bool cubeRoutine);

  bool channelTables16_;
  PixelBuffer* source_ = nullptr;
  PixelFormat inPF_;
  std::unique_ptr<uint8_t[]> table_;
  int entryBytes_ = 0;
  TransFn transFn_ = nullptr;
  Method method_ = Method::kNone;
  std::unique_ptr<ColorCubeOrth> cube_;
  const ColourMap* explicitMap_ = nullptr;
  mutable std::unique_ptr<ManagedPixelBuffer> scratch_;
  std::unique_ptr<PixelFormat> limitPF_;
};

}  // namespace rfb
