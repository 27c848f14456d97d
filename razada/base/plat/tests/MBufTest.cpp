/*
 * Exercises the storage rules of plat::MBuf: when a new size keeps the array or takes another,
 * what is left in bytes that are given up, and where a secure buffer's bytes live. The program
 * replaces the global array new and delete, so freedWasZero can arm a watch on one array, run one
 * action on the buffer and learn whether that array was zero when it was freed. Secure storage
 * does not pass through that delete, so it is judged by reading its memory directly and by the
 * flags of its mapping.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "MappedPages.h"
#include "plat/MBuf.h"
#include "plat/SecureHeap.h"

// Array allocations of this test program go through malloc so that a buffer's
// bytes can be looked at the moment it is given back.
namespace {
// The watch is armed with an address and length and fires once: the matching delete clears the
// address.
const void* gWatched = nullptr;
size_t gWatchedLen = 0;
// Stays -1 until the watched array is given back, then becomes 1 if its bytes were zero or 0 if
// one was not.
int gWatchedWasZero = -1;
}  // namespace

void* operator new[](size_t n) {
  // malloc(0) may return null, which would be taken for exhausted memory, so at least one byte is
  // asked for.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete[](void* p) noexcept {
  if (p && p == gWatched) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    gWatchedWasZero = 1;
    for (size_t i = 0; i < gWatchedLen; i++)
      if (b[i]) gWatchedWasZero = 0;
    // Disarmed before the free, because malloc may hand out the same address again and a later
    // delete of it would overwrite the answer.
    gWatched = nullptr;
  }
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept { operator delete[](p); }

namespace {

using plat::MBuf;

// With no source bytes and a minimum size of n, assign just provides n bytes for memset to fill.
void fill(MBuf& b, int32_t n, uint8_t v) {
  b.assign(0, nullptr, n);
  std::memset(b.data(), v, n);
}

TEST(MBufTest, StartsEmptyAndNotSecure) {
  MBuf b;
  EXPECT_EQ(0, b.size());
  EXPECT_EQ(nullptr, b.data());
  EXPECT_FALSE(b.secure());
}

// 10 is under half of 300, so the buffer must leave the large array instead of holding on to it.
TEST(MBufTest, LargeShrinkBelowHalfTakesNewStorage) {
  MBuf b;
  fill(b, 300, 0xAA);
  uint8_t* old = b.data();
  uint8_t src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  b.assign(10, src);
  EXPECT_EQ(10, b.size());
  EXPECT_NE(old, b.data());
  EXPECT_EQ(0, std::memcmp(src, b.data(), 10));
}

// 200 is more than half of 300, so the array stays. The source is the buffer's own data, which is
// why its first 200 bytes must survive while bytes 200 to 299 are zeroed.
TEST(MBufTest, ModerateShrinkKeepsStorageAndWipesTailWhenSecure) {
  MBuf b;
  b.setSecure(true);
  fill(b, 300, 0xAA);
  uint8_t* storage = b.data();
  b.assign(200, b.data());
  ASSERT_EQ(storage, b.data());
  EXPECT_EQ(200, b.size());
  for (int i = 0; i < 200; i++) ASSERT_EQ(0xAA, storage[i]);
  for (int i = 200; i < 300; i++) ASSERT_EQ(0, storage[i]) << i;
}

TEST(MBufTest, ShrinkWithoutSecureLeavesTail) {
  MBuf b;
  fill(b, 300, 0xAA);
  uint8_t* storage = b.data();
  b.assign(200, b.data());
  ASSERT_EQ(storage, b.data());
  // Index 250 is past the new size but still inside the 300-byte array, so the old byte can be
  // read there.
  EXPECT_EQ(0xAA, storage[250]);
}

// 5 is far below half of 100, yet nothing moves: the rule about shrinking below half does not
// apply to a buffer this small.
TEST(MBufTest, SmallBufferAlwaysKeepsStorage) {
  MBuf b;
  fill(b, 100, 1);
  uint8_t* storage = b.data();
  uint8_t src[5] = {9, 9, 9, 9, 9};
  b.assign(5, src);
  EXPECT_EQ(storage, b.data());
  EXPECT_EQ(5, b.size());
  EXPECT_EQ(9, b[4]);
}

// Three source bytes with a minimum of 8 give size 8. The source fills the first three; the rest
// hold whatever the storage held.
TEST(MBufTest, MinimumSizeWinsOverSourceAndOldBytesStay) {
  MBuf b;
  uint8_t src[3] = {1, 2, 3};
  b.assign(3, src, 8);
  EXPECT_EQ(8, b.size());
  EXPECT_EQ(3, b[2]);
}

TEST(MBufTest, GrowingFromOwnStorageKeepsBytes) {
  MBuf b;
  fill(b, 16, 7);
  b.resize(1000);
  EXPECT_EQ(1000, b.size());
  for (int i = 0; i < 16; i++) ASSERT_EQ(7, b[i]);
}

TEST(MBufTest, AssignCopiesExplicitly) {
  MBuf a, b;
  fill(a, 20, 5);
  b.assign(a);
  EXPECT_TRUE(a == b);
  EXPECT_NE(a.data(), b.data());
}

// Whether the storage a buffer gave up was zero when it went back: an
// ordinary buffer's is seen by this program's operator delete[], a secure
// one's stays mapped in the secure heap.
int freedWasZero(bool secure, void (*action)(MBuf&)) {
  int result;
  {
    MBuf b;
    b.setSecure(secure);
    fill(b, 300, 0x5A);
    const uint8_t* storage = b.data();
    gWatched = storage;
    gWatchedLen = 300;
    gWatchedWasZero = -1;
    action(b);
    // Read before b goes out of scope; its destructor may free the same array and would change the
    // answer.
    result = gWatchedWasZero;
    // For secure storage the delete hook stays silent and leaves -1. If b has moved off a block of
    // the secure heap, the block itself is read instead; if b still holds it, -1 stands.
    if (secure && result == -1 && plat::secureHeap::holds(storage) && b.data() != storage)
      result = plat::test::allZero(storage, 300) ? 1 : 0;
  }
  gWatched = nullptr;
  return result;
}

TEST(MBufTest, SecureStorageIsZeroWhenFreed) {
  // The thread sanitizer's runtime brings its own operator delete[], which
  // the library's code then calls instead of this program's.
  if (freedWasZero(false, [](MBuf& b) { b.clear(); }) == -1)
    GTEST_SKIP() << "this program's operator delete[] is not the one in use";
  // Each action must make b give up its 300 bytes before it returns. Destruction is shown by
  // moving b into a local that dies inside the action, since b itself outlives the reading of the
  // result.
  struct Case {
    const char* what;
    void (*action)(MBuf&);
  } cases[] = {
      {"clear", [](MBuf& b) { b.clear(); }},
      {"destruction", [](MBuf& b) { MBuf gone(std::move(b)); }},
      {"shrink to new storage", [](MBuf& b) { b.resize(10); }},
      {"growth", [](MBuf& b) { b.resize(1000); }},
      {"move assignment", [](MBuf& b) { b = MBuf(); }},
      {"adopt", [](MBuf& b) { b.adopt(new uint8_t[4], 4); }},
  };
  // The same action runs both ways: a secure buffer must wipe the 0x5A bytes, an ordinary one must
  // leave them as they were.
  for (const Case& c : cases) {
    EXPECT_EQ(1, freedWasZero(true, c.action)) << c.what;
    EXPECT_EQ(0, freedWasZero(false, c.action)) << c.what;
  }
  // Made secure once filled: the storage stays until moved, and the array
  // it moves out of is wiped.
  EXPECT_EQ(-1, freedWasZero(false, [](MBuf& b) { b.setSecure(true); }));
  EXPECT_EQ(1, freedWasZero(false, [](MBuf& b) {
              b.setSecure(true);
              b.moveToSecureHeap();
            }));
}

// A secure buffer's bytes are in pages a core file leaves out, however the
// buffer came to hold them; an ordinary buffer's are not.
TEST(MBufTest, SecureStorageIsOutOfCoreFiles) {
  struct Case {
    const char* what;
    void (*make)(MBuf&);
  } cases[] = {
      {"secure, then filled",
       [](MBuf& b) {
         b.setSecure(true);
         fill(b, 40, 1);
       }},
      {"filled, then secure and moved",
       [](MBuf& b) {
         fill(b, 5000, 1);
         b.setSecure(true);
         b.moveToSecureHeap();
       }},
      {"filled, then secure and grown",
       [](MBuf& b) {
         fill(b, 50, 1);
         b.setSecure(true);
         b.resize(500);
       }},
      {"grown",
       [](MBuf& b) {
         b.setSecure(true);
         fill(b, 8, 1);
         b.resize(100000);
       }},
      {"adopted",
       [](MBuf& b) {
         b.setSecure(true);
         b.adopt(new uint8_t[64](), 64);
       }},
      {"moved",
       [](MBuf& b) {
         MBuf other;
         other.setSecure(true);
         fill(other, 64, 1);
         b = std::move(other);
       }},
  };
  for (const Case& c : cases) {
    MBuf b;
    c.make(b);
    ASSERT_NE(nullptr, b.data()) << c.what;
    // Linux lists dd among the VmFlags of a mapping that is kept out of core dumps. First and last
    // byte are both looked up because a buffer of 100000 bytes spans many pages.
    EXPECT_TRUE(plat::test::hasVmFlag(b.data(), "dd")) << c.what;
    EXPECT_TRUE(plat::test::hasVmFlag(b.data() + b.size() - 1, "dd")) << c.what;
  }
  // The counter-check: without it, a lookup that found the flag everywhere would pass.
  MBuf plain;
  fill(plain, 64, 1);
  EXPECT_FALSE(plat::test::hasVmFlag(plain.data(), "dd"));
}

// Released bytes are copied into an ordinary array, so the caller can use delete[] on it, and the
// secure block they came from is wiped.
TEST(MBufTest, ReleasedSecureStorageIsTheCallersToDelete) {
  MBuf b;
  b.setSecure(true);
  fill(b, 50, 7);
  const uint8_t* storage = b.data();
  uint8_t* out = b.release();
  ASSERT_NE(storage, out);
  for (int i = 0; i < 50; i++) ASSERT_EQ(7, out[i]);
  EXPECT_TRUE(plat::test::allZero(storage, 50));
  delete[] out;
  EXPECT_EQ(nullptr, b.data());
}

TEST(MBufTest, ClearLeavesEmpty) {
  MBuf b;
  fill(b, 64, 1);
  b.clear();
  EXPECT_EQ(nullptr, b.data());
  EXPECT_EQ(0, b.size());
}

TEST(MBufTest, MoveTakesStorageAndFlag) {
  MBuf a;
  a.setSecure(true);
  fill(a, 10, 3);
  uint8_t* p = a.data();
  MBuf b(std::move(a));
  EXPECT_EQ(p, b.data());
  EXPECT_TRUE(b.secure());
  EXPECT_EQ(nullptr, a.data());
  EXPECT_EQ(0, a.size());
}

// Sizes count elements, not bytes: growing from 3 to 5 keeps three whole 32-bit values.
TEST(MBufTest, FourByteElements) {
  plat::MBuf32 b;
  uint32_t src[3] = {0xDEADBEEF, 1, 2};
  b.assign(3, src);
  b.resize(5);
  EXPECT_EQ(5, b.size());
  EXPECT_EQ(0xDEADBEEFu, b[0]);
  EXPECT_EQ(2u, b[2]);
}

}  // namespace

TEST(MBufTest, AssignFromAnOverlappingPartOfItself) {
  plat::MBufT<uint32_t> b;
  uint32_t v[4] = {1, 2, 3, 4};
  b.assign(4, v);
  // Source elements 1 and 2 overlap destination elements 0 and 1, so the copy has to cope with
  // overlap: {1, 2, 3, 4} becomes {2, 3}.
  b.assign(2, b.data() + 1);
  ASSERT_EQ(b.size(), 2);
  EXPECT_EQ(b[0], 2u);
  EXPECT_EQ(b[1], 3u);
}
