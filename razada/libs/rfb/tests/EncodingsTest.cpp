#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "rfb/Decoder.h"
#include "rfb/DecoderCallback.h"
#include "rfb/Encoder.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"

namespace rfb {
namespace {

TEST(EncodingsTest, NamesAndNumbersFollowTheTable) {
  const struct {
    int32_t number;
    const char* name;
  } table[] = {{0, "Raw"},
               {1, "CopyRect"},
               {2, "RRE"},
               {5, "Hextile"},
               {6, "Zlib"},
               {15, "TRLE"},
               {16, "ZRLE"},
               {24, "ZRLE2"},
               {21, "JPEG"},
               {22, "JRLE"},
               {-239, "Cursor"},
               {-314, "CursorWithAlpha"},
               {-311, "CursorWithAlphaOld"},
               {-223, "DesktopSize"}};
  for (const auto& row : table) {
    EXPECT_STREQ(encodingName(row.number).c_str(), row.name);
    EXPECT_EQ(encodingNum(row.name), row.number);
  }
  EXPECT_STREQ(encodingName(7).c_str(), "[unknown encoding 7]");
  EXPECT_STREQ(encodingName(-1).c_str(), "[unknown encoding -1]");
  EXPECT_EQ(encodingNum("zrle"), 16);
  EXPECT_EQ(encodingNum("ZRLE2"), 24);
  EXPECT_EQ(encodingNum("Tight"), -1);
  EXPECT_EQ(encodingNum(nullptr), -1);
}

TEST(EncodingsTest, ListTextNamesEachNumber) {
  const int32_t list[] = {16, 5, 99};
  EXPECT_STREQ(encodingListText(2, list).c_str(), "ZRLE(16) Hextile(5)");
  EXPECT_STREQ(encodingListText(3, list).c_str(), "ZRLE(16) Hextile(5) [unknown encoding 99](99)");
  EXPECT_TRUE(encodingListText(0, list).isNull());
}

TEST(EncodingsTest, SupportedEncodingsPutTheListFirstThenTheRestDescending) {
  registerDecoders();
  // Encodings built elsewhere are stood in for, so the full set is registered.
  DecoderCallback cb;
  for (int32_t n : {0, 2, 5, 6, 15, 16, 21, 22, 24})
    if (!Decoder::create(n, &cb))
      Decoder::registerDecoder(n, [](DecoderCallback*) { return nullptr; });

  std::vector<int32_t> out;
  Decoder::supportedEncodings(0, nullptr, out);
  EXPECT_EQ(out, (std::vector<int32_t>{24, 22, 21, 16, 15, 6, 5, 2, 0}));

  out.clear();
  const int32_t wanted[] = {16, 7, 5, 16};
  Decoder::supportedEncodings(4, wanted, out);
  EXPECT_EQ(out, (std::vector<int32_t>{16, 5, 16, 24, 22, 21, 15, 6, 2, 0}));

  EXPECT_EQ(Decoder::create(7, &cb), nullptr);
}

TEST(EncodingsTest, ScratchBufferGrowsToAtLeastOneRowAndNeverShrinks) {
  DecoderCallback cb;
  int32_t pixels = 0;
  // One row larger than the limit: exactly one row.
  cb.getBuffer(4, 5000, 5000 * 10, &pixels);
  EXPECT_EQ(cb.scratchSize(), 20000);
  EXPECT_EQ(pixels, 5000);

  DecoderCallback small;
  small.getBuffer(4, 16, 100, &pixels);
  EXPECT_EQ(small.scratchSize(), 400);
  small.getBuffer(4, 16, 100000, &pixels);
  EXPECT_EQ(small.scratchSize(), 16384);
  EXPECT_EQ(pixels, 4096);
  small.getBuffer(1, 1, 1, &pixels);
  EXPECT_EQ(small.scratchSize(), 16384);
  EXPECT_EQ(pixels, 16384);

  // Sizes from the wire never reach the allocator unchecked.
  EXPECT_THROW(small.getBuffer(4, 0x7fffffff, 0x7fffffff, &pixels), plat::ProtocolError);
}

class NullEncoder : public Encoder {
 public:
  using Encoder::Encoder;
  void encodeRect(const Rect&, rdr::OutStream&, const PixelBuffer&, const PixelBuffer&) override {}
};

TEST(EncodingsTest, EncoderRegistryAddsReplacesAndRemoves) {
  auto creator = [](EncoderCallback* cb, int32_t enc) -> std::unique_ptr<Encoder> {
    return std::make_unique<NullEncoder>(cb, enc);
  };
  Encoder::registerEncoder(1000, creator);
  Encoder::registerEncoder(-5, creator);
  EXPECT_TRUE(Encoder::isSupported(1000));
  const std::vector<int32_t>& numbers = Encoder::registeredEncodings();
  auto a = std::find(numbers.begin(), numbers.end(), -5);
  auto b = std::find(numbers.begin(), numbers.end(), 1000);
  ASSERT_TRUE(a != numbers.end() && b != numbers.end());
  EXPECT_LT(a, b);
  EncoderCallback cb;
  auto enc = Encoder::create(1000, &cb);
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->encoding(), 1000);
  // The default callback gives no stream: nothing is written.
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  EXPECT_FALSE(enc->writeRect(Rect(0, 0, 2, 2), pb, pb));
  Encoder::registerEncoder(1000, nullptr, false);
  Encoder::registerEncoder(-5, nullptr, false);
  EXPECT_FALSE(Encoder::isSupported(1000));
  EXPECT_EQ(Encoder::create(1000, &cb), nullptr);
}

}  // namespace
}  // namespace rfb
