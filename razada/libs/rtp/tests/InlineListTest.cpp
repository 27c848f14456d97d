/*
 * Checks that a list with a few inline slots keeps its elements when it outgrows them, is moved
 * from or is assigned to.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtp/InlineList.h"

namespace rtp {
namespace {

TEST(InlineList, TextsMoveIntoTheHeapBeyondTheInlineSlotsAndBack) {
  InlineList<std::string, 2> list;
  for (int i = 0; i < 5; i++) list.emplace_back(std::string(20 + i, char('a' + i)));
  ASSERT_TRUE(list.onHeap());
  ASSERT_EQ(list.size(), 5u);
  for (int i = 0; i < 5; i++) EXPECT_EQ(list[i], std::string(20 + i, char('a' + i)));

  InlineList<std::string, 2> moved(std::move(list));
  // The move leaves the source empty and back on its inline slots.
  EXPECT_TRUE(moved.onHeap());
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.onHeap());
  EXPECT_EQ(moved.back(), std::string(24, 'e'));

  InlineList<std::string, 2> small;
  small.emplace_back("x");
  // The target is on the heap here and must return to inline storage.
  moved = std::move(small);
  EXPECT_FALSE(moved.onHeap());
  EXPECT_EQ(moved.toVector(), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(small.empty());
}

TEST(InlineList, NestedListsSurviveTheOuterListGrowing) {
  // One inline slot makes the outer list move its inner lists as it grows, the first still inline
  // and later ones on the heap.
  InlineList<InlineList<int, 1>, 1> outer;
  for (int i = 0; i < 4; i++) {
    auto& inner = outer.emplace_back();
    for (int k = 0; k <= i; k++) inner.push_back(i * 10 + k);
  }
  ASSERT_EQ(outer.size(), 4u);
  EXPECT_EQ(outer[3], (std::vector<int>{30, 31, 32, 33}));
  EXPECT_EQ(outer[0], (std::vector<int>{0}));
  EXPECT_FALSE(outer[0] == (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace rtp
