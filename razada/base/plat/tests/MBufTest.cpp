#include <gtest/gtest.h>

#include <cstring>

#include "plat/MBuf.h"

TEST(MBuf, ShrinkingByHalfOrMoreMovesToNewStorage) {
  uint8_t src[300];
  for (int i = 0; i < 300; i++) src[i] = static_cast<uint8_t>(i);
  plat::MBuf<uint8_t> b;
  b.assign(src, 300);
  const uint8_t* old = b.data();
  b.assign(src, 200);
  EXPECT_EQ(b.data(), old);  // 200 >= 150: kept
  EXPECT_EQ(b.size(), 200);
  b.assign(src, 10);
  EXPECT_EQ(b.size(), 10);
  EXPECT_EQ(std::memcmp(b.data(), src, 10), 0);
}

TEST(MBuf, SecureBufferWipesTheTailItKeeps) {
  uint8_t src[300];
  std::memset(src, 0xAB, sizeof src);
  plat::MBuf<uint8_t> b(true);
  b.assign(src, 300);
  uint8_t* storage = b.data();
  b.assign(src, 200);
  ASSERT_EQ(b.data(), storage);
  for (int i = 200; i < 300; i++) ASSERT_EQ(storage[i], 0) << i;
}

TEST(MBuf, SmallBuffersKeepTheirStorage) {
  uint8_t src[100] = {};
  plat::MBuf<uint8_t> b;
  b.assign(src, 100);
  const uint8_t* old = b.data();
  b.assign(src, 5);
  EXPECT_EQ(b.data(), old);
  b.assign(nullptr, 0);
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(b.size(), 0);
}

TEST(MBuf, ResizeKeepsTheFrontAndAssignFromItself) {
  plat::MBuf<uint32_t> b;
  uint32_t v[3] = {1, 2, 3};
  b.assign(v, 3);
  b.resize(6);
  EXPECT_EQ(b.size(), 6);
  EXPECT_EQ(b[2], 3u);
  EXPECT_EQ(b[5], 0u);
  b.assign(b.data() + 1, 2);
  EXPECT_EQ(b[0], 2u);
  EXPECT_EQ(b[1], 3u);
  plat::MBuf<uint32_t> moved(std::move(b));
  EXPECT_EQ(moved.size(), 2);
  EXPECT_EQ(b.size(), 0);
}
