// The texture layer's bookkeeping and placement channel, without a display.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "HeadlessEngine.h"
#include "TextureLayer.h"
#include "zitherWrapper/ZitherPixelBufferProvider.h"

namespace {

using ztw::DataTypesVariant;
using ztw::test::DecodedReply;

// A texture of one flat colour that counts in released how often it has been let go, so that a
// test can tell a release still to come from one made once or twice.
class Texture : public ztw::EngineTexture {
 public:
  Texture(int w, int h, uint32_t colour) {
    pixels.pixels().resize(static_cast<size_t>(w) * h * 4);
    pixels.setSize(w, h);
    // Copying the whole 32-bit value keeps the machine's own byte order, the same order in which
    // the tests read cairo's pixels back.
    for (size_t i = 0; i < pixels.pixels().size(); i += 4)
      std::memcpy(&pixels.pixels()[i], &colour, 4);
  }
  const rfb::PixelBufferDataProvider& source() const override { return pixels; }
  void unregistered() override { released++; }
  ztw::ZitherPixelBufferProvider pixels;
  int released = 0;
};

// A full set of arguments that "place" accepts. It comes back by value, so a test can spoil or
// replace one key without touching the next case. "scaleY" and "clip" are left out on purpose: a
// placement succeeds without them, and the tests that need them add them.
DataTypesVariant::Map goodPlacement(int64_t id) {
  return {{"id", DataTypesVariant(id)},
          {"x", 10.0},
          {"y", 20.0},
          {"width", 30.0},
          {"height", 40.0},
          {"scrollX", 0.0},
          {"scrollY", 0.0},
          {"scale", 1.0},
          {"deviceScale", 1.0}};
}

// Each test starts with one green 8 by 8 texture registered and the layer listening on its
// channel, but with nothing placed yet.
class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    layer.listen(engine);
    id = layer.registerTexture(&texture);
  }
  // Goes through the engine's channel as the page would, not straight to the layer, so the
  // decoding of arguments is tested too. A call left without an answer fails here, before its
  // reply is decoded.
  DecodedReply place(const DataTypesVariant& args, const char* method = "place") {
    auto d = engine.call(host::TextureLayer::kChannel, method, args);
    EXPECT_TRUE(d.answered);
    return ztw::test::decodeReply(d.reply);
  }

  // The order matters: members are destroyed from the last to the first, so the layer goes while
  // the texture and the engine it was given still exist.
  ztw::test::HeadlessEngine engine;
  Texture texture{8, 8, 0xff00ff00};
  host::TextureLayer layer;
  int64_t id = 0;
};

TEST_F(Placement, BadValuesAreRefusedWithAnErrorReply) {
  // Each case spoils one key of a good placement. Together they cover a missing key, a wrong type,
  // values that are not finite, values out of range, and a clip that is no map, lacks its height
  // or has a negative width.
  struct Case {
    const char* key;
    DataTypesVariant value;  // null: key removed
  } cases[] = {
      {"id", DataTypesVariant()},
      {"id", DataTypesVariant(int64_t{999})},
      {"id", DataTypesVariant(int64_t{0})},
      {"id", DataTypesVariant(int64_t{-1})},
      {"id", DataTypesVariant("1")},
      {"x", DataTypesVariant()},
      {"x", DataTypesVariant(std::nan(""))},
      {"x", DataTypesVariant(1e9)},
      {"y", DataTypesVariant(-1e300)},
      {"width", DataTypesVariant(-1.0)},
      {"height", DataTypesVariant(HUGE_VAL)},
      {"height", DataTypesVariant(true)},
      {"scrollX", DataTypesVariant(-0.5)},
      {"scrollY", DataTypesVariant(1e7)},
      {"scale", DataTypesVariant(0.0)},
      {"scale", DataTypesVariant(-1.0)},
      {"scale", DataTypesVariant(1000.0)},
      {"scaleY", DataTypesVariant(0.0)},
      {"scaleY", DataTypesVariant("2")},
      {"deviceScale", DataTypesVariant(0.0)},
      {"deviceScale", DataTypesVariant(100.0)},
      {"clip", DataTypesVariant(1.0)},
      {"clip", DataTypesVariant(DataTypesVariant::Map{{"x", 0.0}, {"y", 0.0}, {"width", 1.0}})},
      {"clip", DataTypesVariant(DataTypesVariant::Map{
                   {"x", 0.0}, {"y", 0.0}, {"width", -5.0}, {"height", 1.0}})},
  };
  for (const Case& c : cases) {
    // A fresh good map for each case, so that the key under test is the only possible reason for
    // the refusal.
    DataTypesVariant::Map m = goodPlacement(id);
    // A null value stands for a key that is absent, not for one present and holding null, so it is
    // erased instead of stored.
    if (c.value.isNull())
      m.erase(DataTypesVariant(c.key));
    else
      m[DataTypesVariant(c.key)] = c.value;
    EXPECT_EQ(place(DataTypesVariant(m)).kind, DecodedReply::kError) << c.key;
  }
  // Arguments that are no map at all get an error reply too, for "place" and for "remove" alike.
  EXPECT_EQ(place(DataTypesVariant(1.0)).kind, DecodedReply::kError);
  EXPECT_EQ(place(DataTypesVariant(), "remove").kind, DecodedReply::kError);
  // Nothing refused was placed: a paint leaves the surface untouched.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  // The surface is large enough to show a placement that slipped through: the good one starts at
  // (10, 20), so the green texture would light pixels up to (17, 27), well inside 64 by 64.
  cairo_t* cr = cairo_create(s);
  layer.paint(cr, 1);
  // Cairo may hold drawing back; the flush has to come before the pixels are read straight from
  // memory.
  cairo_surface_flush(s);
  const uint8_t* d = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // A new image surface is all zero, so one non-zero byte anywhere means that something was
  // painted.
  long lit = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64 * 4; x++) lit += d[y * stride + x] != 0;
  EXPECT_EQ(lit, 0);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

TEST_F(Placement, PlacedTexturePaintsOnlyInsideItsRectangleAndClip) {
  DataTypesVariant::Map m = goodPlacement(id);
  m[DataTypesVariant("x")] = DataTypesVariant(int32_t{2});  // any number kind will do
  m[DataTypesVariant("y")] = DataTypesVariant(int64_t{3});
  m[DataTypesVariant("width")] = DataTypesVariant(20.0);  // wider than the texture
  m[DataTypesVariant("height")] = DataTypesVariant(5.0);
  // Two of the eight columns scroll off to the left, which leaves six, shown at x 2 to 7. The
  // rectangle would reach to x 21, but the texture is not repeated or stretched to fill it.
  m[DataTypesVariant("scrollX")] = DataTypesVariant(2.0);
  // The clip has the same origin as the rectangle and is not relative to it. The rectangle covers
  // rows 3 to 7 and the clip rows 0 to 5, so rows 3, 4 and 5 remain; counted from the rectangle's
  // own top, the clip would let all five rows through.
  m[DataTypesVariant("clip")] = DataTypesVariant(
      DataTypesVariant::Map{{"x", 0.0}, {"y", 0.0}, {"width", 100.0}, {"height", 6.0}});
  ASSERT_EQ(place(DataTypesVariant(m)).kind, DecodedReply::kSuccess);

  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 32, 16);
  cairo_t* cr = cairo_create(s);
  layer.paint(cr, 1);
  cairo_surface_flush(s);
  const auto* d = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
  // Cairo gives the stride in bytes, while d steps in whole pixels of four bytes.
  int stride = cairo_image_surface_get_stride(s) / 4;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 32; x++) {
      // Six texture columns are left after the scroll; rows 3 to 5 pass the clip.
      bool inside = x >= 2 && x < 8 && y >= 3 && y < 6;
      // The top byte of an RGB24 pixel is unused and its value means nothing, so it is masked off
      // before comparing.
      EXPECT_EQ(d[y * stride + x] & 0xffffff, inside ? 0x00ff00u : 0u) << x << "," << y;
    }
  cairo_destroy(cr);
  cairo_surface_destroy(s);

  // For a removal the id alone is enough.
  EXPECT_EQ(
      place(DataTypesVariant(DataTypesVariant::Map{{"id", DataTypesVariant(id)}}), "remove").kind,
      DecodedReply::kSuccess);
}

// A stretched desktop: two window pixels per texture pixel across, three
// down, and a scroll counted in texture pixels of each direction.
TEST_F(Placement, ScaleYStretchesDownOnly) {
  DataTypesVariant::Map m = goodPlacement(id);
  m[DataTypesVariant("x")] = DataTypesVariant(0.0);
  m[DataTypesVariant("y")] = DataTypesVariant(0.0);
  // Larger than the stretched texture in both directions, so that the picture ends where the
  // texture does and not at the rectangle's edge.
  m[DataTypesVariant("width")] = DataTypesVariant(64.0);
  m[DataTypesVariant("height")] = DataTypesVariant(64.0);
  m[DataTypesVariant("scale")] = DataTypesVariant(2.0);
  m[DataTypesVariant("scaleY")] = DataTypesVariant(3.0);
  // Tells the units of the scroll apart: four texture rows leave 4 * 3 = 12 pixels, but four
  // window pixels would leave 24 - 4 = 20, and the point (5, 14) below would be lit.
  m[DataTypesVariant("scrollY")] = DataTypesVariant(4.0);
  ASSERT_EQ(place(DataTypesVariant(m)).kind, DecodedReply::kSuccess);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
  cairo_t* cr = cairo_create(s);
  layer.paint(cr, 1);
  cairo_surface_flush(s);
  const auto* d = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
  int stride = cairo_image_surface_get_stride(s) / 4;
  // 8 texture columns at 2 = 16 pixels; 4 rows left after the scroll at 3 = 12.
  auto lit = [&](int x, int y) { return (d[y * stride + x] & 0xffffff) != 0; };
  // The points lie on both sides of the 16 by 12 picture and off its edges, where smoothing could
  // blur the answer. With 3 used across as well, (18, 5) would be lit; with 2 used down, only 8
  // rows would be left and (14, 10) would be dark.
  EXPECT_TRUE(lit(1, 1));
  EXPECT_TRUE(lit(14, 10));
  EXPECT_FALSE(lit(18, 5));
  EXPECT_FALSE(lit(5, 14));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// The page's picture is laid over a repaint only where it is not clear, in
// 32-pixel tiles of its device pixels, given in logical pixels.
TEST(TextureLayer, ThePageShowsWhereItIsNotClear) {
  // At scale 2 the device pixel (40, 70) falls in the tile from (32, 64) to (64, 96), which halves
  // to {16, 32, 16, 16} in logical pixels. Three touched tiles side by side come back as one
  // rectangle, 96 wide. The last tile of a 100-pixel picture is cut to the 4 pixels that exist.
  struct Case {
    const char* what;
    int scale;
    std::vector<std::pair<int, int>> pixels;  // drawn, in device pixels
    uint8_t alpha;
    std::vector<host::LayerRect> shown;
  } cases[] = {
      {"clear", 1, {}, 0, {}},
      {"one pixel", 1, {{40, 70}}, 255, {{32, 64, 32, 32}}},
      {"faintest", 1, {{0, 0}}, 1, {{0, 0, 32, 32}}},
      {"a row of tiles", 1, {{5, 5}, {40, 5}, {70, 30}}, 128, {{0, 0, 96, 32}}},
      {"edge tiles cut", 1, {{99, 99}}, 255, {{96, 96, 4, 4}}},
      {"scale 2", 2, {{40, 70}}, 255, {{16, 32, 16, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cairo_surface_t* drawn =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100 * c.scale, 100 * c.scale);
    uint8_t* bytes = cairo_image_surface_get_data(drawn);
    const int stride = cairo_image_surface_get_stride(drawn);
    // Only the alpha byte is written, the fourth of a pixel in little-endian memory. The colours
    // stay zero, so it must be alpha that decides what shows, down to a value of 1.
    for (auto [x, y] : c.pixels) bytes[y * stride + x * 4 + 3] = c.alpha;
    // Cairo has to be told of pixels written behind its back before the surface is used again.
    cairo_surface_mark_dirty(drawn);
    // The region belongs to the caller, who destroys it below.
    cairo_region_t* shown = host::TextureLayer::shownArea(drawn, c.scale);
    std::vector<host::LayerRect> got;
    for (int i = 0; i < cairo_region_num_rectangles(shown); i++) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(shown, i, &r);
      got.push_back({r.x, r.y, r.width, r.height});
    }
    EXPECT_EQ(got, c.shown);
    cairo_region_destroy(shown);
    cairo_surface_destroy(drawn);
  }
}

// What a view with the mark for background painted is taken into the
// page's picture where it is not clear, the mark taken off, and cleared;
// what it left clear keeps what the picture held.
TEST(TextureLayer, AnUpdateIsTakenWhereItPaintedAndCleared) {
  // What was painted replaces the page's pixel and is not blended with it: half black over opaque
  // red gives 0x80000000, with no red left. The mark costs a step of alpha where hardly anything
  // covers it, 0x02 becoming 0x01, while 0x80, 0x81 and 0xff stay as they are. Colours are then
  // held to the new alpha, as premultiplied ones must be: red 0x10 and green 0xff both end as
  // 0x01.
  struct Case {
    const char* what;
    uint32_t painted;  // premultiplied ARGB, over the mark
    uint32_t kept;     // what the page's picture held
    uint32_t taken;    // what it holds after
  } cases[] = {
      {"nothing painted", 0x00000000, 0xffff0000, 0xffff0000},
      {"the mark alone: gone clear", 0x01000000, 0xffff0000, 0x00000000},
      {"opaque", 0xff00ff00, 0x00000000, 0xff00ff00},
      {"opaque over opaque", 0xff0000ff, 0xffff0000, 0xff0000ff},
      {"half black", 0x80000000, 0xffff0000, 0x80000000},
      {"half green", 0x81008000, 0x00000000, 0x81008000},
      {"a colour past its alpha", 0x0210ff00, 0x00000000, 0x01010100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cairo_surface_t* painted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 3);
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 3);
    // The row offset is added while the pointer still counts bytes, since the stride is in bytes;
    // only then is it cast to step in pixels.
    auto at = [](cairo_surface_t* s, int x, int y) {
      return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                         y * cairo_image_surface_get_stride(s)) +
             x;
    };
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 4; x++) {
        *at(painted, x, y) = c.painted;
        *at(page, x, y) = c.kept;
      }
    cairo_surface_mark_dirty(painted);
    cairo_surface_mark_dirty(page);
    // Only the area given: its right column is left.
    const host::LayerRect area{0, 0, 3, 3};
    // The result tells whether anything was taken. The mark alone counts, although it leaves the
    // page's pixel clear, because the page has changed all the same.
    EXPECT_EQ(host::TextureLayer::takeUpdate(painted, page, &area), c.painted != 0);
    for (int y = 0; y < 3; y++) {
      EXPECT_EQ(*at(page, 0, y), c.taken);
      EXPECT_EQ(*at(painted, 0, y), 0u) << "left in the view's picture";
      EXPECT_EQ(*at(page, 3, y), c.kept) << "outside the area";
      EXPECT_EQ(*at(painted, 3, y), c.painted) << "outside the area";
    }
    // The rest, with a page smaller than the picture: cleared all the same.
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
    // A null area means the whole picture. Pixel (3, 2) was outside the first area and so still
    // holds what was painted; it also lies beyond the 2 by 2 page, so it can only be cleared, not
    // taken.
    host::TextureLayer::takeUpdate(painted, small, nullptr);
    EXPECT_EQ(*at(painted, 3, 2), 0u);
    cairo_surface_destroy(small);
    cairo_surface_destroy(painted);
    cairo_surface_destroy(page);
  }
}

// A placement's numbers are multiplied by its device scale and divided by the window's scale
// factor: x = 10 at device scale 2 gives 20 at factor 1 and 10 at factor 2. Fractions grow
// outwards, so 10.5 to 40.5 becomes 10 to 41, a width of 31. A negative position is kept and not
// cut at the window's edge.
TEST(TextureLayer, CoveredAreaFollowsScalesAndClip) {
  struct Case {
    double x, y, w, h, deviceScale;
    bool clipped;
    double cx, cy, cw, ch;
    int scaleFactor;
    host::LayerRect area;
  } cases[] = {
      {10, 20, 30, 40, 1, false, 0, 0, 0, 0, 1, {10, 20, 30, 40}},
      {10, 20, 30, 40, 2, false, 0, 0, 0, 0, 1, {20, 40, 60, 80}},
      {10, 20, 30, 40, 2, false, 0, 0, 0, 0, 2, {10, 20, 30, 40}},
      {10.5, 20, 30, 40, 1, false, 0, 0, 0, 0, 1, {10, 20, 31, 40}},
      {10, 20, 30, 40, 1, true, 15, 0, 10, 100, 1, {15, 20, 10, 40}},
      {10, 20, 30, 40, 1, true, 100, 100, 10, 10, 1, {}},
      {-10, -20, 30, 40, 1, false, 0, 0, 0, 0, 1, {-10, -20, 30, 40}},
      {10, 20, 0, 40, 1, false, 0, 0, 0, 0, 1, {}},
  };
  for (const Case& c : cases) {
    host::TexturePlacement p;
    p.x = c.x, p.y = c.y, p.width = c.w, p.height = c.h, p.deviceScale = c.deviceScale;
    p.clipped = c.clipped, p.clipX = c.cx, p.clipY = c.cy, p.clipWidth = c.cw, p.clipHeight = c.ch;
    host::LayerRect r = host::TextureLayer::coveredArea(p, c.scaleFactor);
    // An empty rectangle may lie anywhere, so only its emptiness is checked and not its position.
    if (c.area.empty())
      EXPECT_TRUE(r.empty()) << c.x;
    else
      EXPECT_EQ(r, c.area) << c.x << " " << c.deviceScale << " " << c.scaleFactor;
  }
}

TEST(TextureLayer, UnregisteredTexturesAreReleasedLaterAndUnplaced) {
  ztw::test::HeadlessEngine engine;
  // Declared outside the inner block because its count is read after the layer has gone.
  Texture a{4, 4, 0xffffffff};
  {
    host::TextureLayer layer;
    layer.listen(engine);
    int64_t id = layer.registerTexture(&a);
    auto d =
        engine.call(host::TextureLayer::kChannel, "place", DataTypesVariant(goodPlacement(id)));
    EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, DecodedReply::kSuccess);
    layer.unregisterTexture(id);
    EXPECT_EQ(a.released, 0) << "never inside the call that lets it go";
    // The id is refused from the moment it is unregistered, even though the texture itself is
    // released later.
    d = engine.call(host::TextureLayer::kChannel, "place", DataTypesVariant(goodPlacement(id)));
    EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, DecodedReply::kError);
  }
  // By the layer's end the pending release has been made, once and no more, and the channel no
  // longer has a handler.
  EXPECT_EQ(a.released, 1);
  EXPECT_FALSE(engine.hasHandler(host::TextureLayer::kChannel));
}

}  // namespace

namespace {

// As its engine shuts down the layer lets go of everything at once: what
// was being unregistered needs no later turn of the loop, and it holds no
// texture afterwards.
TEST(TextureLayer, LettingGoOfAllReleasesAtOnceAndKeepsNothing) {
  // One texture is caught halfway through being unregistered and the other is still registered;
  // letting go of all has to deal with both.
  Texture leaving{4, 4, 0xffffffff}, kept{4, 4, 0xff000000};
  host::TextureLayer layer;
  int64_t id = layer.registerTexture(&leaving);
  layer.registerTexture(&kept);
  layer.unregisterTexture(id);
  EXPECT_EQ(leaving.released, 0);
  layer.letGoAll();
  EXPECT_EQ(leaving.released, 1);
  EXPECT_EQ(layer.size(), 0u);
}

}  // namespace

namespace {

// A texture of detail: every pixel differs from its neighbours.
class Detail : public ztw::EngineTexture {
 public:
  // The buffer must have its full size before paint runs, as paint writes straight into its
  // memory.
  Detail(int w, int h) : w_(w) {
    pixels.pixels().resize(static_cast<size_t>(w) * h * 4);
    pixels.setSize(w, h);
    paint(0, 0, w, h, 1);
  }
  // New pixels in a rectangle; seed picks which.
  void paint(int x, int y, int w, int h, uint32_t seed) {
    // The rectangle has to lie inside the texture, since nothing here cuts it to fit.
    uint8_t* p = pixels.pixels().data();
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) {
        // The value depends on column, row and seed, so a pixel that is stale or one place off
        // shows up in a comparison. The arithmetic is unsigned and may wrap around.
        uint32_t v = (uint32_t(i) * 2654435761u) ^ (uint32_t(j) * 40503u) ^ (seed * 97u);
        v = (v ^ (v >> 13)) * 1274126177u;
        // Full alpha, so that nothing already in the window shows through.
        v |= 0xff000000u;
        std::memcpy(p + (static_cast<size_t>(j) * w_ + i) * 4, &v, 4);
      }
  }
  const rfb::PixelBufferDataProvider& source() const override { return pixels; }
  void unregistered() override {}
  ztw::ZitherPixelBufferProvider pixels;

 private:
  int w_;
};

// A window-sized picture in device pixels, and what the layer paints on it.
struct Picture {
  Picture(int w, int h, int scaleFactor)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w * scaleFactor, h * scaleFactor)) {
    // Lets the layer draw in logical pixels, as in a window on such a screen, while the surface
    // keeps every device pixel for the comparison.
    cairo_surface_set_device_scale(surface, scaleFactor, scaleFactor);
  }
  ~Picture() { cairo_surface_destroy(surface); }
  // The surface is destroyed with its picture, so a copy would destroy it a second time.
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  // The layer's paint within r (logical pixels), or everywhere.
  void paint(const host::TextureLayer& layer, int scaleFactor, const host::LayerRect* r = nullptr) {
    cairo_t* cr = cairo_create(surface);
    // Outside the clip the old pixels stay, so a repaint area worked out too small leaves stale
    // pixels that differences then finds.
    if (r) {
      cairo_rectangle(cr, r->x, r->y, r->width, r->height);
      cairo_clip(cr);
    }
    layer.paint(cr, scaleFactor);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  // Device pixels that differ from another picture's.
  long differences(const Picture& o) const {
    // Here w counts bytes, and each step of four compares the three colour bytes and skips the
    // unused one. One size and stride serve both pictures, so the two must have been made alike.
    const int w = cairo_image_surface_get_width(surface) * 4;
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* a = cairo_image_surface_get_data(surface);
    const uint8_t* b = cairo_image_surface_get_data(o.surface);
    long n = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x += 4)
        n += std::memcmp(a + y * stride + x, b + y * stride + x, 3) != 0;
    return n;
  }
  cairo_surface_t* surface;
};

// A scaled texture repainted after small changes, whether the window
// repaints only where they lie or whole, equals the texture scaled again
// whole; and it is scaled again only there.
TEST(TextureLayer, ScaledPictureAfterSmallUpdatesEqualsAFullRescale) {
  struct Case {
    const char* name;
    int textureW, textureH;
    double scale, scaleY, scrollX, scrollY, deviceScale;
    int scaleFactor;
    int windowW, windowH;
  } cases[] = {
      {"4K to fit", 3840, 2160, 1600.0 / 3840, 1600.0 / 3840, 0, 0, 1, 1, 1600, 900},
      {"reduced, stretched", 800, 600, 0.37, 0.61, 0, 0, 1, 1, 300, 370},
      {"enlarged", 160, 100, 2.5, 2.5, 0, 0, 1, 1, 400, 250},
      {"enlarged, scrolled by parts", 160, 100, 3, 3, 10.5, 7.25, 1, 1, 400, 250},
      {"reduced on a 2x screen", 800, 600, 0.4, 0.4, 0, 0, 2, 2, 400, 300},
      {"reduced, fractional device scale", 800, 600, 0.5, 0.5, 0, 0, 1.25, 1, 500, 375},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Detail texture(c.textureW, c.textureH);
    host::TextureLayer layer;
    int64_t id = layer.registerTexture(&texture);
    host::TexturePlacement p;
    p.id = id;
    p.x = 0;
    p.y = 0;
    // Turns the window's logical size into the placement's units, the reverse of what coveredArea
    // does: 500 at device scale 1.25 and factor 1 gives 400, which covers 400 * 1.25 = 500 again.
    p.width = c.windowW / c.deviceScale * c.scaleFactor;
    p.height = c.windowH / c.deviceScale * c.scaleFactor;
    p.scale = c.scale, p.scaleY = c.scaleY, p.scrollX = c.scrollX, p.scrollY = c.scrollY;
    p.deviceScale = c.deviceScale;
    layer.place(p);
    Picture shown(c.windowW, c.windowH, c.scaleFactor), whole(c.windowW, c.windowH, c.scaleFactor);
    // This first paint comes before any change, so the later ones start from a picture already
    // scaled.
    shown.paint(layer, c.scaleFactor);
    // A clock's ticks, a cursor's trail at the edges, a pixel.
    const host::LayerRect changes[] = {{c.textureW - 90, c.textureH - 20, 80, 16},
                                       {0, 0, 7, 5},
                                       {c.textureW - 3, 0, 3, c.textureH},
                                       {c.textureW / 2, c.textureH / 2, 1, 1},
                                       {c.textureW / 3, c.textureH / 4, 33, 2}};
    // The texture was made with seed 1, so counting from 2 makes every change paint new values,
    // even when the second round returns to the same rectangles.
    int seed = 2;
    for (bool repaintWhole : {false, true})
      for (const host::LayerRect& d : changes) {
        texture.paint(d.x, d.y, d.width, d.height, seed++);
        layer.markFrameDamaged(id, d.x, d.y, d.width, d.height);
        // Changes seldom end on a window pixel. Fitted to 1600 by 900, the first one runs from x =
        // 1562.5 to about 1595.8, so the area has to take in the pixels it covers only in part.
        const host::LayerRect r =
            host::TextureLayer::damagedArea(p, c.scaleFactor, d.x, d.y, d.width, d.height);
        shown.paint(layer, c.scaleFactor, repaintWhole ? nullptr : &r);
      }
    // A second layer has no earlier scaled picture to build on, so it scales the whole texture. It
    // gives out its own id, which is why the placement's is replaced.
    host::TextureLayer fresh;
    p.id = fresh.registerTexture(&texture);
    fresh.place(p);
    whole.paint(fresh, c.scaleFactor);
    EXPECT_EQ(shown.differences(whole), 0);

    // A change nobody told the layer of stays out of the repainted window:
    // what was not damaged is not scaled again.
    texture.paint(0, 0, c.textureW, c.textureH, 99);
    shown.paint(layer, c.scaleFactor);
    EXPECT_EQ(shown.differences(whole), 0) << "the whole texture was scaled again";
    // With no rectangle given the whole texture counts as new, so the change that stayed hidden
    // above must now appear.
    layer.markFrameAvailable(id);
    shown.paint(layer, c.scaleFactor);
    EXPECT_GT(shown.differences(whole), 0) << "a new frame is scaled again whole";
  }
}

}  // namespace
