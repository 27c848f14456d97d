/*
 * Checks nearest-colour search on a read-only palette, and copying into a writable map of a
 * smaller size. Palette supplies just lookup and size, so findColour and copyFrom are exercised
 * through the base interface.
 */
#include <gtest/gtest.h>

#include "rfb/ColourMap.h"

namespace {

// A fixed palette that only reads.
class Palette : public rfb::ColourMap {
 public:
  explicit Palette(std::vector<rfb::Rgb> c) : c_(std::move(c)) {}
  // Has no range check, so the index must lie in 0 to size() - 1.
  void lookup(int32_t i, rfb::Rgb* out) const override { *out = c_[size_t(i)]; }
  int32_t size() const override { return int32_t(c_.size()); }

 private:
  std::vector<rfb::Rgb> c_;
};

}  // namespace

TEST(ColourMap, FindColourTakesTheFirstNearest) {
  Palette twins({{10, 10, 10}, {10, 10, 10}});
  EXPECT_EQ(twins.findColour({12, 9, 10}), 0);
  Palette empty({});
  // An empty palette answers 0 as well, so the result is not proof that the entry exists.
  EXPECT_EQ(empty.findColour({1, 2, 3}), 0);
  Palette p({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {200, 0, 0}});
  // In squared distance, entry 2 is 725 away and entry 3 is 1000; with red at 220 below, it is
  // 1325 against 500.
  EXPECT_EQ(p.findColour({230, 10, 0}), 2);
  EXPECT_EQ(p.findColour({220, 10, 0}), 3);
  EXPECT_EQ(p.findColour({200, 200, 200}), 1);
  EXPECT_FALSE(p.isOrthogonal());
}

TEST(ColourMap, CopyFromWritesEveryIndexAndTheTargetKeepsWhatFits) {
  std::vector<rfb::Rgb> colours;
  for (int i = 0; i < 16; i++) colours.push_back({i, i * 2, i * 3});
  Palette src(colours);
  rfb::ManagedColourMap dst(8);
  // The source has sixteen colours and the target eight, so indices 8 to 15 must be dropped.
  dst.copyFrom(src);
  ASSERT_EQ(dst.size(), 8);
  for (int i = 0; i < 8; i++) {
    rfb::Rgb c;
    dst.lookup(i, &c);
    EXPECT_EQ(c, colours[size_t(i)]);
  }
  // Reads and writes outside the palette do nothing.
  rfb::Rgb keep{7, 7, 7};
  dst.lookup(8, &keep);
  EXPECT_EQ(keep, (rfb::Rgb{7, 7, 7}));
  dst.setColour(-1, {1, 1, 1});
}
