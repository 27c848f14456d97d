#include <gtest/gtest.h>
#include <sys/shm.h>

#include <memory>

#include "HeadlessEngine.h"
#include "zitherWrapper/PixelBufferTexture.h"
#include "zitherWrapper/TextureDestroyer.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace ztw::test {
namespace {

class TextureTest : public testing::Test {
 protected:
  void TearDown() override {
    // Pairs left parked belong to engines this test made: let them go.
    engine.letGoAll();
    sub.letGoAll();
  }

  std::unique_ptr<PixelBufferTexture> sized(int64_t window, int32_t w, int32_t h) {
    auto t = wrapper.makeTextureWithProvider(window);
    t->pixels().assign(static_cast<size_t>(w) * h * 4, 0);
    t->setSize(w, h);
    return t;
  }

  HeadlessEngine engine;
  HeadlessEngine sub;
  ZitherWrapperImpl wrapper{&engine, &engine};
  TextureDestroyer& destroyer = TextureDestroyer::instance();
};

TEST_F(TextureTest, TheEngineReadsWhatWasDrawn) {
  auto t = sized(0, 2, 1);
  ASSERT_TRUE(engine.isRegistered(t->textureId()));
  uint8_t bgra[] = {1, 2, 3, 255, 4, 5, 6, 128};
  std::copy(std::begin(bgra), std::end(bgra), t->pixels().begin());
  t->frameAvailable();
  EXPECT_EQ(engine.framesMarked(t->textureId()), 1);
  EXPECT_EQ(engine.readFrame(t->textureId()), Bytes(std::begin(bgra), std::end(bgra)));
  EXPECT_EQ(t->size(), plat::Point(2, 1));
}

TEST_F(TextureTest, PixelsStayReadableUntilTheEngineLetsGo) {
  auto t = sized(0, 3, 2);
  t->pixels()[0] = 9;
  int64_t id = t->textureId();
  size_t before = destroyer.parkedCount();
  t.reset();
  EXPECT_TRUE(destroyer.isParked(0, id));
  EXPECT_EQ(engine.unregistering().count(id), 1u);
  EXPECT_EQ(engine.readFrame(id)[0], 9);  // freed memory would trip the sanitizer
  engine.letGo(id);
  EXPECT_FALSE(destroyer.isParked(0, id));
  EXPECT_EQ(destroyer.parkedCount(), before);
}

TEST_F(TextureTest, ASubWindowTextureIsUnregisteredFromItsOwnEngine) {
  wrapper.addWindow(4, &sub, &sub);
  auto t = sized(4, 1, 1);
  int64_t id = t->textureId();
  EXPECT_TRUE(sub.isRegistered(id));
  t.reset();
  EXPECT_TRUE(engine.unregistering().empty());
  EXPECT_EQ(sub.unregistering().count(id), 1u);
  sub.letGo(id);
  EXPECT_FALSE(destroyer.isParked(4, id));
}

TEST_F(TextureTest, WithoutAnEngineThePairIsFreedAtOnce) {
  size_t before = destroyer.parkedCount();
  auto t = wrapper.makeTextureWithProvider(77);
  EXPECT_EQ(t->textureId(), -1);
  t->frameAvailable();  // goes nowhere
  t.reset();
  EXPECT_FALSE(destroyer.isParked(77, -1));

  // A window closed after its texture was made: its engine let go of
  // everything as it shut down, so nothing waits for it.
  wrapper.addWindow(5, &sub, &sub);
  auto u = sized(5, 1, 1);
  int64_t id = u->textureId();
  wrapper.removeWindow(5);
  sub.shutdown();
  u.reset();
  EXPECT_FALSE(destroyer.isParked(5, id));
  EXPECT_EQ(destroyer.parkedCount(), before);
}

// A texture deleted just before its window closed: the engine's shutdown
// lets it go, rather than leaving its frame parked until the process ends.
TEST_F(TextureTest, AClosingWindowLetsGoOfWhatIsBeingUnregistered) {
  size_t before = destroyer.parkedCount();
  wrapper.addWindow(6, &sub, &sub);
  auto t = sized(6, 4, 4);
  int64_t id = t->textureId();
  t.reset();
  EXPECT_TRUE(destroyer.isParked(6, id));
  wrapper.removeWindow(6);
  sub.shutdown();
  EXPECT_FALSE(destroyer.isParked(6, id));
  EXPECT_EQ(destroyer.parkedCount(), before);
}

TEST_F(TextureTest, AnEmptyTextureHoldsNoPixelBytes) {
  auto t = wrapper.makeTextureWithProvider(0);
  EXPECT_TRUE(t->pixels().empty());
  EXPECT_EQ(t->size(), plat::Point(0, 0));
  EXPECT_TRUE(engine.readFrame(t->textureId()).empty());
}

TEST_F(TextureTest, MakeTextureReadsTheCallersSource) {
  ZitherPixelBufferProvider source;
  source.pixels().assign(4, 7);
  source.setSize(1, 1);
  std::unique_ptr<ZitherTexture> t = wrapper.makeTexture(&source, 0);
  EXPECT_EQ(engine.readFrame(t->textureId()), Bytes(4, 7));
}

// A screen's bytes lie in a shared memory segment of their own, which the
// window system can read in place; small ones on the heap.
TEST(PixelBytes, AScreensBytesLieInASegmentOfTheirOwn) {
  ZitherPixelBufferProvider screen, icon;
  screen.pixels().assign(size_t{1280} * 800 * 4, 9);
  icon.pixels().assign(size_t{64} * 64 * 4, 9);
  const int segment = screen.segment();
  ASSERT_GE(segment, 0);
  shmid_ds info{};
  ASSERT_EQ(shmctl(segment, IPC_STAT, &info), 0);
  EXPECT_GE(info.shm_segsz, size_t{1280} * 800 * 4);
  EXPECT_EQ(info.shm_nattch, 1u);
  // Marked to go with its last mapping, so a crash leaves none behind.
  EXPECT_TRUE(info.shm_perm.mode & SHM_DEST);
  EXPECT_EQ(screen.pixels()[size_t{1280} * 800 * 4 - 1], 9);
  EXPECT_EQ(icon.segment(), -1);
  EXPECT_EQ(segmentOf(screen.data() + 4), -1);
  // A new size is a new block; the old segment is let go.
  screen.pixels().assign(size_t{1920} * 1080 * 4, 1);
  EXPECT_NE(screen.segment(), -1);
  EXPECT_NE(shmctl(segment, IPC_STAT, &info), 0);
  screen.pixels().clear();
  screen.pixels().shrink_to_fit();
  EXPECT_EQ(screen.segment(), -1);
}

// A texture with a fixed id that records its end; a wrapper that keeps the
// release callbacks it is given.
struct MarkedTexture : ZitherTexture {
  MarkedTexture(int64_t id, bool& gone) : id(id), gone(gone) {}
  ~MarkedTexture() override { gone = true; }
  int64_t textureId() const override { return id; }
  void frameAvailable() override {}
  int64_t id;
  bool& gone;
};

struct KeepingWrapper : ZitherWrapper {
  KeepingWrapper() { setInst(this); }
  std::unique_ptr<CallableChannel> makeCallableChannel(const plat::String&, int64_t) override {
    return nullptr;
  }
  std::unique_ptr<CallbackChannel> makeCallbackChannel(const plat::String&, int64_t) override {
    return nullptr;
  }
  std::unique_ptr<ZitherTexture> makeTexture(const rfb::PixelBufferDataProvider*,
                                             int64_t) override {
    return nullptr;
  }
  std::unique_ptr<PixelBufferTexture> makeTextureWithProvider(int64_t) override { return nullptr; }
  void unregisterTexture(ZitherTexture*, int64_t, std::function<void()> release, int64_t) override {
    releases.push_back(std::move(release));
  }
  std::vector<std::function<void()>> releases;
};

TEST(TextureDestroyer, ParkingTheSameKeysTwiceDestroysTheFirstAtOnce) {
  KeepingWrapper wrapper;
  TextureDestroyer destroyer;
  bool firstGone = false, secondGone = false;
  destroyer.destroyTexture(std::make_unique<ZitherPixelBufferProvider>(),
                           std::make_unique<MarkedTexture>(8, firstGone), 2);
  EXPECT_FALSE(firstGone);
  destroyer.destroyTexture(std::make_unique<ZitherPixelBufferProvider>(),
                           std::make_unique<MarkedTexture>(8, secondGone), 2);
  EXPECT_TRUE(firstGone);
  EXPECT_FALSE(secondGone);
  EXPECT_EQ(destroyer.parkedCount(), 1u);

  ASSERT_EQ(wrapper.releases.size(), 2u);
  wrapper.releases[1]();
  EXPECT_TRUE(secondGone);
  EXPECT_EQ(destroyer.parkedCount(), 0u);
  // A release for a pair no longer parked changes nothing.
  wrapper.releases[0]();
  wrapper.releases[1]();
  EXPECT_EQ(destroyer.parkedCount(), 0u);
}

TEST(TextureDestroyer, AtItsEndParkedPairsAreFreedWithoutAnEngine) {
  KeepingWrapper wrapper;
  bool gone = false;
  {
    TextureDestroyer destroyer;
    destroyer.destroyTexture(std::make_unique<ZitherPixelBufferProvider>(),
                             std::make_unique<MarkedTexture>(1, gone), 0);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace ztw::test
