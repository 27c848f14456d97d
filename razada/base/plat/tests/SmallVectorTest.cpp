#include <gtest/gtest.h>

#include <vector>

#include "plat/SmallVector.h"

namespace {

using Vec = plat::SmallVector<int32_t, 4>;

std::vector<int32_t> contents(const Vec& v) { return std::vector<int32_t>(v.begin(), v.end()); }

void fill(Vec& v, int32_t n, int32_t base) {
  v.clear();
  for (int32_t i = 0; i < n; ++i) v.push_back(base + i);
}

TEST(SmallVector, StaysInsideUntilFullThenGrowsByTheRule) {
  Vec v;
  fill(v, 4, 0);
  EXPECT_FALSE(v.onHeap());
  EXPECT_EQ(v.capacity(), 4);
  v.push_back(4);
  EXPECT_TRUE(v.onHeap());
  EXPECT_EQ(v.capacity(), 16);  // at least 16
  for (int32_t i = 5; i < 17; ++i) v.push_back(i);
  EXPECT_EQ(v.capacity(), 32);  // twice the old capacity
  v.extend(100);
  EXPECT_EQ(v.capacity(), 117);  // the size needed, when more than twice
  EXPECT_EQ(v.size(), 117);
  EXPECT_EQ(v[16], 16);
  v.shrinkBy(117);
  EXPECT_TRUE(v.empty());
}

TEST(SmallVector, SwapExchangesContentsWhereverTheyLive) {
  struct Case {
    int32_t a, b;
  } cases[] = {{2, 3}, {0, 4}, {3, 20}, {20, 1}, {30, 40}};
  for (const Case& c : cases) {
    Vec x, y;
    fill(x, c.a, 100);
    fill(y, c.b, 200);
    std::vector<int32_t> wantX = contents(y), wantY = contents(x);
    x.swap(y);
    EXPECT_EQ(contents(x), wantX) << c.a << "/" << c.b;
    EXPECT_EQ(contents(y), wantY) << c.a << "/" << c.b;
    // Both stay usable after the exchange.
    x.push_back(7);
    y.push_back(8);
    EXPECT_EQ(x.back(), 7);
    EXPECT_EQ(y.back(), 8);
  }
}

TEST(SmallVector, AssignAndResize) {
  Vec v;
  v.assign(10, -1);
  EXPECT_EQ(contents(v), std::vector<int32_t>(10, -1));
  v.resize(2);
  EXPECT_EQ(v.size(), 2);
  EXPECT_EQ(v.capacity(), 16);
}

}  // namespace
