#include <gtest/gtest.h>

#include <utility>

#include "plat/SharedPtr.h"

namespace {

struct Counted {
  explicit Counted(int* deletions) : deletions_(deletions) {}
  virtual ~Counted() { ++*deletions_; }
  int* deletions_;
};

struct Derived : Counted {
  Derived(int* deletions, int* derivedDeletions) : Counted(deletions), d_(derivedDeletions) {}
  ~Derived() override { ++*d_; }
  int* d_;
};

using Ptr = plat::SharedPtr<Counted>;

TEST(SharedPtrTest, LastOfThreeHoldersDeletes) {
  // Every order of destroying three holders deletes exactly once, at the last.
  int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (auto& order : orders) {
    int deletions = 0;
    Ptr holders[3];
    holders[0].reset(new Counted(&deletions));
    holders[1] = holders[0];
    holders[2] = Ptr(holders[1]);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(0, deletions);
      holders[order[i]].reset();
    }
    EXPECT_EQ(1, deletions);
  }
}

TEST(SharedPtrTest, LoneHolderDeletesOnDestruction) {
  int deletions = 0;
  {
    Ptr p(new Counted(&deletions));
    EXPECT_TRUE(p.unique());
  }
  EXPECT_EQ(1, deletions);
}

TEST(SharedPtrTest, AssignmentLeavesOldRingAndJoinsNew) {
  int a = 0, b = 0;
  Ptr pa(new Counted(&a));
  Ptr pb(new Counted(&b));
  Ptr pb2 = pb;
  pb2 = pa;  // pb keeps b alive
  EXPECT_EQ(0, b);
  EXPECT_FALSE(pa.unique());
  pb = pa;  // last holder of b
  EXPECT_EQ(1, b);
  pa.reset();
  pb.reset();
  EXPECT_EQ(0, a);
  pb2.reset();
  EXPECT_EQ(1, a);
}

TEST(SharedPtrTest, SelfAndSameObjectAssignmentKeepObject) {
  int d = 0;
  Ptr p(new Counted(&d));
  Ptr q = p;
  p = *&p;
  q = p;
  EXPECT_EQ(0, d);
  EXPECT_EQ(p.get(), q.get());
}

TEST(SharedPtrTest, MoveTransfersWithoutDeleting) {
  int d = 0;
  Ptr p(new Counted(&d));
  Ptr q(std::move(p));
  EXPECT_EQ(nullptr, p.get());
  EXPECT_TRUE(q.unique());
  Ptr r;
  r = std::move(q);
  EXPECT_EQ(0, d);
  EXPECT_EQ(nullptr, q.get());
  r.reset();
  EXPECT_EQ(1, d);
}

TEST(SharedPtrTest, DeletesThroughVirtualDestructor) {
  int base = 0, derived = 0;
  { Ptr p(new Derived(&base, &derived)); }
  EXPECT_EQ(1, base);
  EXPECT_EQ(1, derived);
}

TEST(SharedPtrTest, CustomDeleter) {
  static int calls = 0;
  struct CountingDeleter {
    void operator()(int* p) const {
      ++calls;
      delete p;
    }
  };
  {
    plat::SharedPtr<int, CountingDeleter> p(new int(4));
    auto q = p;
    EXPECT_EQ(4, *q);
  }
  EXPECT_EQ(1, calls);
}

TEST(SharedPtrTest, EmptyHoldersShareNothing) {
  Ptr a;
  Ptr b = a;
  EXPECT_FALSE(a);
  EXPECT_TRUE(a.unique());
  EXPECT_TRUE(b.unique());
}

}  // namespace

namespace {

TEST(SharedPtrTest, HoldersOfRelatedTypesShareOneRing) {
  int base = 0;
  int derived = 0;
  plat::SharedPtr<Derived> d(new Derived(&base, &derived));
  {
    Ptr asBase(d);
    plat::SharedPtr<Derived> back(asBase, static_cast<Derived*>(asBase.get()));
    EXPECT_FALSE(d.unique());
    d.reset();
    asBase.reset();
    EXPECT_EQ(0, base);
    EXPECT_TRUE(back.unique());
  }
  // The last holder deleted the object through its virtual destructor.
  EXPECT_EQ(1, base);
  EXPECT_EQ(1, derived);

  plat::SharedPtr<Derived> empty;
  Ptr fromEmpty(empty);
  EXPECT_EQ(nullptr, fromEmpty.get());
  EXPECT_TRUE(fromEmpty.unique());
}

}  // namespace
