#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "MappedPages.h"
#include "plat/SecureHeap.h"
#include "plat/SecureString.h"

namespace {

namespace heap = plat::secureHeap;
using plat::test::allZero;
using plat::test::hasVmFlag;

// Sizes at and around the block classes, a page and more.
const size_t kSizes[] = {0, 1, 15, 16, 17, 300, 2048, 2049, 4096, 5000, 70000, 1 << 20};

TEST(SecureHeapTest, BlocksOverAMebibyteGoBackToTheSystem) {
  void* p = heap::allocate((1 << 20) + 1);
  EXPECT_TRUE(hasVmFlag(p, "dd"));
  heap::release(p);
  EXPECT_FALSE(heap::holds(p));
}

TEST(SecureHeapTest, BlocksAreZeroOutOfCoreFilesAndZeroedWhenFreed) {
  for (size_t n : kSizes) {
    SCOPED_TRACE(n);
    uint8_t* p = static_cast<uint8_t*>(heap::allocate(n));
    const size_t usable = heap::blockSize(p);
    ASSERT_GE(usable, n == 0 ? 1 : n);
    EXPECT_TRUE(allZero(p, n));
    EXPECT_TRUE(hasVmFlag(p, "dd")) << plat::test::vmFlagsOf(p);
    EXPECT_TRUE(hasVmFlag(p + usable - 1, "dd"));
    // Small blocks are aligned to their class, large ones to the page.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % (usable < 4096 ? usable : 4096));
    std::memset(p, 0xA5, n);
    heap::release(p);
    // The pages stay mapped (small blocks always, a few large ones of up
    // to 1 MiB kept for reuse), so what was left in them can be seen.
    ASSERT_TRUE(heap::holds(p));
    EXPECT_TRUE(allZero(p, usable));
  }
}

TEST(SecureHeapTest, PagesAreLockedWhereTheLimitAllows) {
  // Where 64 KiB of the test's own (a run of the heap's small blocks)
  // cannot be locked, the heap's are not.
  const size_t probeBytes = 64 * 1024;
  void* probe =
      mmap(nullptr, probeBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, probe);
  const bool lockable = syscall(SYS_mlock, probe, probeBytes) == 0;
  const int err = errno;
  munmap(probe, probeBytes);
  if (!lockable) GTEST_SKIP() << "mlock refused here: " << std::strerror(err);
  void* p = heap::allocate(100);
  EXPECT_TRUE(hasVmFlag(p, "lo")) << plat::test::vmFlagsOf(p);
  heap::release(p);
}

TEST(SecureHeapTest, FreedBlocksAreReusedAndLiveOnesDistinct) {
  std::vector<void*> live;
  for (int i = 0; i < 5000; i++) live.push_back(heap::allocate(24));
  std::vector<uintptr_t> sorted;
  for (void* p : live) sorted.push_back(reinterpret_cast<uintptr_t>(p));
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); i++) ASSERT_GE(sorted[i] - sorted[i - 1], 32u);
  void* freed = live[1234];
  heap::release(freed);
  EXPECT_EQ(freed, heap::allocate(30));
  for (void* p : live) heap::release(p);

  void* large = heap::allocate(100000);
  heap::release(large);
  EXPECT_EQ(large, heap::allocate(99000));
  heap::release(large);
}

// Large blocks past the few kept are unmapped; memory mapped there next
// (here the test's own, at the address the system hands out again) reads
// as any other, in the sanitizer build too.
TEST(SecureHeapTest, UnmappedPagesLeaveNoMarksBehind) {
  const size_t n = 3 * 4096;
  std::vector<void*> blocks;
  for (int i = 0; i < 12; i++) blocks.push_back(heap::allocate(n));
  for (void* p : blocks) heap::release(p);
  int unmapped = 0;
  for (void* p : blocks) {
    if (heap::holds(p)) continue;
    unmapped++;
    void* again = mmap(p, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, again);
    const volatile uint8_t* b = static_cast<const volatile uint8_t*>(again);
    int sum = 0;
    for (size_t i = 0; i < n; i += 512) sum += b[i];
    EXPECT_EQ(0, sum);
    munmap(again, n);
  }
  EXPECT_GE(unmapped, 4);
}

TEST(SecureHeapTest, ThreadsShareTheHeap) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; i++) {
        const size_t n = static_cast<size_t>((i * 37 + t) % 3000 + 1);
        uint8_t* p = static_cast<uint8_t*>(heap::allocate(n));
        std::memset(p, t + 1, n);
        heap::release(p);
      }
    });
  for (std::thread& t : threads) t.join();
}

}  // namespace

namespace {

TEST(SecureHeapTest, SecureStringsKeepTheirTextInTheHeap) {
  plat::String typed("correct horse");
  const char* typedAt = typed.get();
  plat::SecureString s(std::move(typed));
  ASSERT_NE(typedAt, s.get());
  EXPECT_STREQ("correct horse", s.get());
  EXPECT_EQ(13u, s.length());
  EXPECT_TRUE(heap::holds(s.get()));
  EXPECT_TRUE(hasVmFlag(s.get(), "dd"));
  const char* at = s.get();
  plat::SecureString moved(std::move(s));
  EXPECT_EQ(at, moved.get());
  EXPECT_TRUE(s.isNull());
  moved.reset();
  EXPECT_TRUE(allZero(at, 14));

  plat::SecureString none;
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(nullptr, none.get());
  EXPECT_STREQ("", none.c_str());
  plat::SecureString empty{plat::String("")};
  EXPECT_FALSE(empty.isNull());
  EXPECT_STREQ("", empty.c_str());
  EXPECT_EQ(0u, empty.length());
}

}  // namespace

namespace {

bool leakCheckerOn() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
  for (const char* var : {"ASAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* o = std::getenv(var); o && std::strstr(o, "detect_leaks=0")) return false;
  return true;
#endif
#endif
  return false;
}

// A SecureString whose storage is freed without its destructor: the
// string's text is lost, though no allocation of the allocator's is.
[[gnu::noinline]] void loseSecureString() {
  void* room = std::malloc(sizeof(plat::SecureString));
  new (room) plat::SecureString(plat::String("lost secret"));
  std::free(room);
}

TEST(SecureHeapDeathTest, ABlockNeverGivenBackIsReportedAtExit) {
  if (!leakCheckerOn()) GTEST_SKIP() << "no leak checker in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto failed = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
  EXPECT_EXIT(
      {
        loseSecureString();
        std::exit(0);
      },
      failed, "LeakSanitizer: detected memory leaks.*loseSecureString");
  // Given back, held by a static object that gives it back at exit, or
  // held to the end by an object still reachable.
  EXPECT_EXIT(
      {
        { plat::SecureString given(plat::String("given back")); }
        static plat::SecureString held(plat::String("held to the end"));
        static plat::SecureString* kept = new plat::SecureString(plat::String("kept"));
        (void)kept;
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SecureHeapDeathTest, ABlockFreedTwiceStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (size_t n : {40, 5000}) {
    SCOPED_TRACE(n);
    EXPECT_DEATH(
        {
          void* p = heap::allocate(n);
          heap::release(p);
          heap::release(p);
        },
        "secure heap: a block given back twice");
  }
}

}  // namespace
