/*
 * Compares CircularVector, a queue in a ring of slots, with expected contents and with a
 * std::deque doing the same operations. The first tests fix the capacities and the order across
 * wrap and growth; the random one mixes adding with removal at the front, by index and by value.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "plat/CircularVector.h"

namespace {

using plat::CircularVector;

std::deque<int> contents(const CircularVector<int>& v) {
  std::deque<int> d;
  for (uint32_t i = 0; i < v.size(); ++i) d.push_back(v[i]);
  return d;
}

TEST(CircularVectorTest, GrowsToPowersOfTwoFromEight) {
  CircularVector<int> v;
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_TRUE(v.empty());
  v.pushBack(1);
  EXPECT_EQ(v.capacity(), 8u);
  for (int i = 2; i <= 8; ++i) v.pushBack(i);
  EXPECT_EQ(v.capacity(), 8u);
  v.pushBack(9);
  EXPECT_EQ(v.capacity(), 16u);
  EXPECT_EQ(contents(v), (std::deque<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(CircularVectorTest, KeepsOrderAcrossWrapAndGrowth) {
  CircularVector<int> v;
  for (int i = 0; i < 8; ++i) v.pushBack(i);
  for (int i = 0; i < 5; ++i) v.popFront();
  // Three elements remain after the pops, so five more fill the eight slots exactly without
  // growth.
  for (int i = 8; i < 13; ++i) v.pushBack(i);  // wraps inside the 8 slots
  EXPECT_EQ(v.capacity(), 8u);
  EXPECT_EQ(contents(v), (std::deque<int>{5, 6, 7, 8, 9, 10, 11, 12}));
  // Growing must put the elements in queue order: a plain copy of the slots would leave 8 to 12
  // ahead of 5.
  v.pushBack(13);  // grows while wrapped
  EXPECT_EQ(v.capacity(), 16u);
  EXPECT_EQ(contents(v), (std::deque<int>{5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(v.front(), 5);
}

TEST(CircularVectorTest, BehavesLikeADequeUnderRandomUse) {
  // The fixed seed makes a failing step reproducible.
  std::mt19937 rng(3);
  CircularVector<int> v;
  std::deque<int> model;
  for (int step = 0; step < 20000; ++step) {
    switch (rng() % 5) {
      case 0:
      case 1:
        v.pushBack(step);
        model.push_back(step);
        break;
      case 2:
        if (!model.empty()) {
          v.popFront();
          model.pop_front();
        }
        break;
      case 3:
        if (!model.empty()) {
          // The size check above also keeps this modulo from dividing by zero.
          const uint32_t i = rng() % model.size();
          v.removeAt(i);
          model.erase(model.begin() + i);
        }
        break;
      case 4: {
        // Pushed values are step numbers and so unique. The choice from 0 to step often hits one
        // already removed or not pushed, so both results of remove occur; the + 1 avoids a zero
        // divisor at step 0.
        const int value = static_cast<int>(rng() % (step + 1));
        bool inModel = false;
        for (auto it = model.begin(); it != model.end(); ++it)
          if (*it == value) {
            model.erase(it);
            inModel = true;
            break;
          }
        ASSERT_EQ(v.remove(value), inModel);
        break;
      }
    }
    ASSERT_EQ(v.size(), model.size());
  }
  EXPECT_EQ(contents(v), model);
  v.clear();
  EXPECT_TRUE(v.empty());
}

}  // namespace
