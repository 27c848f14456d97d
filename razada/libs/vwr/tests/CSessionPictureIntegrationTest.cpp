#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "DecoderTestSupport.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "io/IpResolver.h"
#include "plat/Base64.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/ZlibInStream.h"
#include "rfb/Cursor.h"
#include "rfb/Encodings.h"
#include "rfb/JpegEncoder.h"
#include "rfb/JrleEncoder.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/ZRLEEncoder.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using Encoded = Peer::EncodedRect;

constexpr int kW = 640, kH = 480;

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "127.0.0.1");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// Keeps the picture a session hands over when its connection goes.
struct ShotOwner : vwrtest::Owner {
  void disconnectScreenshot(vwr::CSession*,
                            std::unique_ptr<rfb::ManagedPixelBuffer> picture) override {
    shots++;
    shot = std::move(picture);
  }
  int shots = 0;
  std::unique_ptr<rfb::ManagedPixelBuffer> shot;
};

struct Session {
  io::FdSelectManager loop;
  vwrtest::Trace trace;
  ShotOwner owner;
  vwr::CSession session{&owner, record()};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule module{&session, "m", &trace};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};

  Session() {
    rfbtest::useEnglishTexts();
    module.connector = [this] { return vwrtest::loopbackConnector(server.port()); };
    session.registerModule(&module, true);
    session.setAutoReconnectAllowed(false);
    // A fixed level: the format stays what the first request asked.
    session.config().set("Quality", "High", 10);
  }
  ~Session() {
    session.registerModule(&module, false);
    io::IpResolverMgr::resetInstance();
  }
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done); }
  void finish() {
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
  }
};

// The format of the client's last SetPixelFormat before its first update
// request (the server's own when it sent none).
rfb::PixelFormat serveUntilRequest(Peer& peer, int major, int minor) {
  vwrtest::serveHandshake(peer, major, minor);
  rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
  for (;;) {
    rfbtest::ClientRecord r = peer.readClientMessage();
    if (r.type == 0) pf = r.pf;
    if (r.type == 3) return pf;
  }
}

std::vector<uint8_t> bytesOf(const rfb::PixelBuffer& pb, const rfb::Rect& r) {
  std::vector<uint8_t> out(size_t(r.width()) * size_t(r.height()) * size_t(pb.getPf().bpp / 8));
  pb.getImage(out.data(), r);
  return out;
}

std::vector<uint8_t> str(const rdr::MemOutStream& out) {
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

// A screen-like picture: flat panels, text-like stripes and a gradient.
void paint(rfb::ManagedPixelBuffer& pb, uint32_t seed) {
  for (int32_t y = 0; y < pb.height(); y++) {
    for (int32_t x = 0; x < pb.width(); x++) {
      rfb::Rgb c;
      if (y < 40)
        c = rfb::Rgb{40, 60, int32_t(120 + seed % 100)};
      else if (x < 200)
        c = ((x / 3 + y / 5 + seed) % 7) ? rfb::Rgb{250, 250, 250} : rfb::Rgb{10, 10, 10};
      else
        c = rfb::Rgb{(x + int32_t(seed)) & 255, y & 255, (x * y) & 255};
      pb.setPixel(rfb::Point(x, y), pb.pixelFromRGB(c));
    }
  }
}

struct NoOwner : rfb::EncoderCallback {
  explicit NoOwner(int major) : major_(major) {}
  int protocolMajor() const override { return major_; }
  int major_;
};

// What the server sends for one case, and the picture the client must hold
// after it.
struct Built {
  std::vector<Encoded> rects;
  std::vector<uint8_t> expected;  // the whole frame
};

Built build(int32_t encoding, int major, const rfb::PixelFormat& pf) {
  const rfb::Rect frame(0, 0, kW, kH);
  rfb::ManagedPixelBuffer src(pf, frame);
  paint(src, uint32_t(encoding) + 3);
  Built b;
  const int bpp = pf.bpp / 8;
  NoOwner owner(major);
  rdr::MemOutStream out;
  switch (encoding) {
    case rfb::encodingRaw:
      b.rects.push_back({frame, encoding, bytesOf(src, frame)});
      break;
    case rfb::encodingZRLE: {
      rfb::ZRLEEncoder enc(&owner, encoding, major == 3);
      enc.encodeRect(frame, out, src, src);
      b.rects.push_back({frame, encoding, str(out)});
      break;
    }
    case rfb::encodingJRLE: {
      rfb::JrleEncoder enc(&owner);
      enc.encodeRect(frame, out, src, src);
      b.rects.push_back({frame, encoding, str(out)});
      break;
    }
    case rfb::encodingJPEG: {
      rfb::JpegEncoder enc(&owner, encoding);
      enc.encodeRect(frame, out, src, src);
      b.rects.push_back({frame, encoding, str(out)});
      break;
    }
    case rfb::encodingRRE: {
      // The whole frame as raw first, then RRE panels over it.
      b.rects.push_back({frame, rfb::encodingRaw, bytesOf(src, frame)});
      const rfb::Rect area(100, 100, 300, 200);
      const uint32_t bg = src.pixelFromRGB(rfb::Rgb{1, 2, 3});
      const uint32_t fg = src.pixelFromRGB(rfb::Rgb{200, 100, 50});
      std::string d = rfb::test::be32(2) + rfb::test::pixelBytes(bg, bpp);
      src.fillRect(area, bg);
      for (rfb::Rect sub : {rfb::Rect(0, 0, 10, 10), rfb::Rect(50, 20, 199, 99)}) {
        d += rfb::test::pixelBytes(fg, bpp) + rfb::test::be16(uint32_t(sub.tl.x)) +
             rfb::test::be16(uint32_t(sub.tl.y)) + rfb::test::be16(uint32_t(sub.width())) +
             rfb::test::be16(uint32_t(sub.height()));
        src.fillRect(sub.translate(area.tl), fg);
      }
      b.rects.push_back({area, encoding, std::vector<uint8_t>(d.begin(), d.end())});
      break;
    }
    case rfb::encodingCopyRect: {
      // Overlapping source and destination, as a scrolled window gives.
      b.rects.push_back({frame, rfb::encodingRaw, bytesOf(src, frame)});
      const rfb::Rect dest(40, 60, 340, 260);
      const rfb::Point from(20, 100);
      std::string d = rfb::test::be16(uint32_t(from.x)) + rfb::test::be16(uint32_t(from.y));
      b.rects.push_back({dest, encoding, std::vector<uint8_t>(d.begin(), d.end())});
      src.copyRect(dest, rfb::Point(dest.tl.x - from.x, dest.tl.y - from.y));
      break;
    }
    case rfb::encodingHextile: {
      // Raw tiles (sub-encoding 1), the last row and column cut short.
      const rfb::Rect area(8, 8, 8 + 40, 8 + 20);
      std::vector<uint8_t> d;
      for (int32_t y = area.tl.y; y < area.br.y; y += 16) {
        for (int32_t x = area.tl.x; x < area.br.x; x += 16) {
          rfb::Rect tile(x, y, std::min(x + 16, area.br.x), std::min(y + 16, area.br.y));
          d.push_back(1);
          std::vector<uint8_t> px = bytesOf(src, tile);
          d.insert(d.end(), px.begin(), px.end());
        }
      }
      rfb::ManagedPixelBuffer first(pf, frame);
      paint(first, 99);
      b.rects.push_back({frame, rfb::encodingRaw, bytesOf(first, frame)});
      b.rects.push_back({area, encoding, d});
      src.copyRectTo(area.tl, first, area, rfb::pixelOpCopy);
      b.expected = bytesOf(first, frame);
      return b;
    }
    default:
      ADD_FAILURE() << "no case for " << encoding;
  }
  if (encoding == rfb::encodingJPEG || encoding == rfb::encodingJRLE) {
    // Lossy parts: exactly what the bare decoder makes of the same bytes.
    std::string data(b.rects[0].data.begin(), b.rects[0].data.end());
    b.expected =
        rfb::test::decodeRects(encoding, pf, frame, {frame}, data, rfb::test::Delivery(), major)
            .pixels;
  } else {
    b.expected = bytesOf(src, frame);
  }
  return b;
}

// Each encoding at versions 3.8 and 4.1: the session's picture is the
// server's, byte for byte, and the damage covers what was sent.
TEST(CSessionPicture, EveryEncodingGivesTheServersPicture) {
  const int32_t encodings[] = {rfb::encodingRaw,     rfb::encodingCopyRect, rfb::encodingRRE,
                               rfb::encodingHextile, rfb::encodingZRLE,     rfb::encodingJRLE,
                               rfb::encodingJPEG};
  for (int minor : {8, 1}) {
    const int major = minor == 8 ? 3 : 4;
    for (int32_t encoding : encodings) {
      SCOPED_TRACE(std::to_string(major) + "." + std::to_string(minor) + " encoding " +
                   std::to_string(encoding));
      Session t;
      Built built;
      bool sent = false;
      t.server.run([&](Peer& peer) {
        rfb::PixelFormat pf = serveUntilRequest(peer, major, minor);
        built = build(encoding, major, pf);
        peer.update(built.rects);
        sent = true;
        vwrtest::readUntilClosed(peer);
      });
      t.session.connect();
      ASSERT_TRUE(t.runUntil([&] { return t.session.updatesEnded() > 0 || t.session.ended(); }))
          << t.server.error();
      ASSERT_FALSE(t.session.ended()) << t.session.closeReason().msg();
      const rfb::ManagedPixelBuffer& fb = t.session.framebuffer();
      EXPECT_EQ(t.session.lastEncoding(), encoding);
      std::vector<uint8_t> got = bytesOf(fb, fb.getRect());
      ASSERT_EQ(got.size(), built.expected.size());
      size_t firstDiff = 0;
      while (firstDiff < got.size() && got[firstDiff] == built.expected[firstDiff]) firstDiff++;
      EXPECT_EQ(firstDiff, got.size()) << "first difference at pixel " << firstDiff / 4;
      EXPECT_EQ(t.session.damage().boundingRect(), rfb::Rect(0, 0, kW, kH));
      // The redraw hook hands the damage to the surface's texture.
      rfb::ManagedPixelBuffer bgra(rfb::PixelFormat::byteBGRA(), fb.getRect());
      fb.copyRectTo(fb.getRect().tl, bgra, fb.getRect(), rfb::pixelOpCopy);
      const vwr::CSurface& surface = *t.session.desktop().surfaces()[0];
      ASSERT_TRUE(t.runUntil(
          [&] { return bytesOf(surface.texture(), fb.getRect()) == bytesOf(bgra, fb.getRect()); }));
      t.finish();
    }
  }
}

// Each update is on the desktop's surfaces by the time it has ended, not a
// redraw timer later: at 30 updates a second a frame still waiting for its
// redraw was overdrawn by the next one in the framebuffer and never shown.
struct FrameWatch : vwr::CModule {
  using CModule::CModule;
  void framebufferUpdated() override {
    const rfb::PixelBuffer& fb = session()->framebuffer();
    rfb::ManagedPixelBuffer bgra(rfb::PixelFormat::byteBGRA(), fb.getRect());
    fb.copyRectTo(fb.getRect().tl, bgra, fb.getRect(), rfb::pixelOpCopy);
    shown.push_back(bytesOf(session()->desktop().surfaces()[0]->texture(), fb.getRect()) ==
                    bytesOf(bgra, fb.getRect()));
  }
  std::vector<bool> shown;
};

TEST(CSessionPicture, EachUpdateIsRedrawnWhenItEnds) {
  Session t;
  FrameWatch watch(&t.session);
  vwrtest::ModuleRegistration registered(t.session, watch);
  const rfb::Rect frame(0, 0, kW, kH);
  t.server.run([&](Peer& peer) {
    rfb::PixelFormat pf = serveUntilRequest(peer, 3, 8);
    rfb::ManagedPixelBuffer src(pf, frame);
    for (uint32_t n = 0; n < 3; n++) {
      paint(src, n * 40);
      peer.update({{frame, rfb::encodingRaw, bytesOf(src, frame)}});
    }
    vwrtest::readUntilClosed(peer);
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.session.updatesEnded() == 3 || t.session.ended(); }))
      << t.server.error();
  ASSERT_FALSE(t.session.ended()) << t.session.closeReason().msg();
  EXPECT_EQ(watch.shown, std::vector<bool>(3, true));
  t.finish();
}

// The rfb tests' hand-built TRLE stream (four rectangles in a 72 x 68
// corner, one of them a single pixel) and a Zlib stream of two rectangles
// over one deflate stream, each after a raw frame: the session's picture is
// the server's, byte for byte.
struct TileVector {
  rfb::PixelFormat pf;
  std::vector<rfb::Rect> rects;
  const char* data;  // Base64
  const int32_t* chunks;
  int nChunks;
  const char* expected;  // Base64 of the zlib-compressed picture
  bool prefixed;
};

}  // namespace

namespace rfb {
namespace {
using ::TileVector;
#include "TileVectors.inc"
}  // namespace
}  // namespace rfb

namespace {

std::vector<uint8_t> fromBase64(const char* text) {
  plat::MBuf m;
  EXPECT_TRUE(plat::base64Decode(text, m));
  return std::vector<uint8_t>(m.data(), m.data() + m.size());
}

// The TRLE vector's rectangles over a raw frame; the vector's corner is its
// expected picture.
Built buildTrle(const rfb::PixelFormat& pf) {
  const rfb::TileVector& v = rfb::kTrle32;
  const rfb::Rect frame(0, 0, kW, kH);
  rfb::ManagedPixelBuffer src(pf, frame);
  paint(src, 5);
  Built b;
  b.rects.push_back({frame, rfb::encodingRaw, bytesOf(src, frame)});
  std::vector<uint8_t> all = fromBase64(v.data);
  size_t at = 0;
  for (int i = 0; i < v.nChunks; i++) {
    b.rects.push_back({v.rects[size_t(i)], rfb::encodingTRLE,
                       std::vector<uint8_t>(all.begin() + long(at),
                                            all.begin() + long(at + size_t(v.chunks[i])))});
    at += size_t(v.chunks[i]);
  }
  const rfb::Rect corner(0, 0, 72, 68);
  std::vector<uint8_t> z = fromBase64(v.expected);
  rdr::MemInStream zsrc(z.data(), int32_t(z.size()));
  rdr::ZlibInStream zin;
  zin.setRewindable(false);
  zin.setUnderlying(&zsrc);
  std::vector<uint8_t> picture(size_t(corner.width()) * size_t(corner.height()) * 4);
  zin.copyBytes(picture.data(), int32_t(picture.size()));
  src.imageRect(corner, picture.data());
  b.expected = bytesOf(src, frame);
  return b;
}

// Two rectangles of raw pixels deflated on one stream, each flushed, with
// the length before each part.
Built buildZlib(const rfb::PixelFormat& pf) {
  const rfb::Rect frame(0, 0, kW, kH);
  rfb::ManagedPixelBuffer src(pf, frame);
  paint(src, 7);
  Built b;
  b.rects.push_back({frame, rfb::encodingRaw, bytesOf(src, frame)});
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 6), Z_OK);
  int seed = 11;
  for (rfb::Rect r : {rfb::Rect(10, 50, 250, 170), rfb::Rect(300, 200, 301, 460)}) {
    rfb::ManagedPixelBuffer part(pf, rfb::Rect(0, 0, r.width(), r.height()));
    paint(part, uint32_t(seed++));
    std::vector<uint8_t> pixels = bytesOf(part, part.getRect());
    std::vector<uint8_t> out(deflateBound(&zs, uLong(pixels.size())) + 64);
    zs.next_in = pixels.data();
    zs.avail_in = uInt(pixels.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - zs.avail_out);
    std::string len = rfb::test::be32(uint32_t(out.size()));
    std::vector<uint8_t> data(len.begin(), len.end());
    data.insert(data.end(), out.begin(), out.end());
    b.rects.push_back({r, rfb::encodingZlib, data});
    src.imageRect(r, pixels.data());
  }
  deflateEnd(&zs);
  b.expected = bytesOf(src, frame);
  return b;
}

TEST(CSessionPicture, HandBuiltTrleAndZlibStreamsGiveTheServersPicture) {
  struct Case {
    const char* name;
    int major, minor;
    Built (*build)(const rfb::PixelFormat&);
    int32_t last;
  };
  const Case cases[] = {
      {"TRLE at 3.8", 3, 8, buildTrle, rfb::encodingTRLE},
      {"TRLE at 4.1", 4, 1, buildTrle, rfb::encodingTRLE},
      {"Zlib at 3.8", 3, 8, buildZlib, rfb::encodingZlib},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session t;
    Built built;
    rfb::PixelFormat pf;
    t.server.run([&](Peer& peer) {
      pf = serveUntilRequest(peer, c.major, c.minor);
      // The stream was made for this format.
      if (c.build == buildTrle && !pf.equal(rfb::kTrle32.pf))
        throw plat::Exception("the client asked for another pixel format");
      built = c.build(pf);
      peer.update(built.rects);
      vwrtest::readUntilClosed(peer);
    });
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.session.updatesEnded() > 0 || t.session.ended(); }))
        << t.server.error();
    ASSERT_FALSE(t.session.ended()) << t.session.closeReason().msg() << t.server.error();
    EXPECT_EQ(t.session.lastEncoding(), c.last);
    const rfb::ManagedPixelBuffer& fb = t.session.framebuffer();
    EXPECT_TRUE(bytesOf(fb, fb.getRect()) == built.expected);
    t.finish();
  }
}

// An alpha cursor (inner encoding Raw, RGBA pixels) blended over the
// picture where the pointer stands, and lifted again exactly.
TEST(CSessionPicture, AlphaCursorIsBlendedAndLiftedExactly) {
  Session t;
  const rfb::Rect frame(0, 0, kW, kH);
  const int32_t w = 10, h = 7, hx = 2, hy = 3;
  const rfb::Point at(200, 150);
  std::vector<uint8_t> rgba;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      // Opaque, see-through and half-covering pixels, premultiplied.
      const uint8_t a = uint8_t(x < 3 ? 255 : x < 6 ? 0 : 128);
      rgba.insert(rgba.end(), {uint8_t(a * (y + 1) / 8), uint8_t(a / 2), a, a});
    }
  rfb::PixelFormat pf;
  std::vector<uint8_t> picture;
  t.server.run([&](Peer& peer) {
    pf = serveUntilRequest(peer, 3, 8);
    rfb::ManagedPixelBuffer src(pf, frame);
    paint(src, 2);
    picture = bytesOf(src, frame);
    peer.update({{frame, rfb::encodingRaw, picture}});
    while (peer.readClientMessage().type != 5) {
    }
    std::string inner = rfb::test::be32(uint32_t(rfb::encodingRaw));
    std::vector<uint8_t> data(inner.begin(), inner.end());
    data.insert(data.end(), rgba.begin(), rgba.end());
    peer.update({{rfb::Rect(hx, hy, hx + w, hy + h), rfb::pseudoEncodingCursorWithAlpha, data}});
    vwrtest::readUntilClosed(peer);
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.session.updatesEnded() == 1 || t.session.ended(); }));
  t.session.pointerEvent(at, 0, false);
  ASSERT_TRUE(t.runUntil([&] { return t.session.updatesEnded() == 2 || t.session.ended(); }));
  ASSERT_FALSE(t.session.ended()) << t.session.closeReason().msg();

  rfb::CursorWithAlpha local(rfb::PixelFormat::byteRGBA(), rfb::Rect(-hx, -hy, w - hx, h - hy));
  local.image().imageRect(local.getRect(), rgba.data());
  local.crop();
  rfb::ManagedPixelBuffer want(pf, frame);
  want.imageRect(frame, picture.data());
  local.draw(want, at);
  const rfb::ManagedPixelBuffer& fb = t.session.framebuffer();
  EXPECT_TRUE(bytesOf(fb, frame) == bytesOf(want, frame));
  // The blend changed the picture under it, and lifting gives it back.
  EXPECT_FALSE(bytesOf(want, frame) == picture);
  t.session.staging().flush();
  EXPECT_TRUE(bytesOf(fb, frame) == picture);
  t.finish();
}

// A w x h cursor whose hot spot is (hx, hy): pixels in pf, then a mask
// with a hole in its middle row. The local copy is built the same way.
struct CursorCase {
  const char* name;
  int32_t w, h, hx, hy;
  rfb::Point at;  // where the pointer stands
};

std::vector<uint8_t> cursorData(const rfb::PixelFormat& pf, const CursorCase& c,
                                rfb::CursorWithMask* local) {
  rfb::ManagedPixelBuffer img(pf, rfb::Rect(0, 0, c.w, c.h));
  for (int32_t y = 0; y < c.h; y++)
    for (int32_t x = 0; x < c.w; x++)
      img.setPixel(rfb::Point(x, y), img.pixelFromRGB(rfb::Rgb{255, (x * 20) & 255, y * 10}));
  std::vector<uint8_t> data = bytesOf(img, img.getRect());
  const int32_t rowBytes = (c.w + 7) / 8;
  std::vector<uint8_t> mask(size_t(rowBytes * c.h), 0xFF);
  for (int32_t i = 0; i < rowBytes; i++) mask[size_t(c.h / 2 * rowBytes + i)] = 0x55;
  if (local) {
    local->image().imageRect(local->getRect(), data.data());
    std::memcpy(local->mask(), mask.data(), mask.size());
    local->crop();
  }
  data.insert(data.end(), mask.begin(), mask.end());
  return data;
}

// The cursor drawn over the picture and lifted again exactly, also when a
// rectangle arrives under it; hot spots inside and outside the image, and
// a cursor cut by the desktop's edge.
TEST(CSessionPicture, CursorIsDrawnAndLiftedExactly) {
  const CursorCase cases[] = {
      {"hot spot inside", 12, 10, 3, 4, {100, 100}},
      {"hot spot outside", 8, 8, 20, 12, {60, 30}},
      {"cut by the edge", 16, 16, 0, 0, {kW - 5, kH - 3}},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session t;
    const rfb::Rect frame(0, 0, kW, kH);
    rfb::PixelFormat pf;
    std::vector<uint8_t> first, second;
    // The rectangle that arrives under the drawn cursor.
    const rfb::Rect under(c.at.x - c.hx - 2, c.at.y - c.hy - 2, c.at.x - c.hx + 6,
                          c.at.y - c.hy + 6);
    const rfb::Rect sent = under.intersect(frame);
    t.server.run([&](Peer& peer) {
      pf = serveUntilRequest(peer, 3, 8);
      rfb::ManagedPixelBuffer src(pf, frame);
      paint(src, 1);
      first = bytesOf(src, frame);
      peer.update({{frame, rfb::encodingRaw, first}});
      while (peer.readClientMessage().type != 5) {
      }
      peer.update({{rfb::Rect(c.hx, c.hy, c.hx + c.w, c.hy + c.h), rfb::pseudoEncodingCursor,
                    cursorData(pf, c, nullptr)}});
      while (peer.readClientMessage().type != 5) {
      }
      src.fillRect(sent, src.pixelFromRGB(rfb::Rgb{0, 255, 0}));
      second = bytesOf(src, frame);
      peer.update({{sent, rfb::encodingRaw, bytesOf(src, sent)}});
      vwrtest::readUntilClosed(peer);
    });
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.session.updatesEnded() == 1 || t.session.ended(); }));
    t.session.pointerEvent(c.at, 0, false);
    ASSERT_TRUE(t.runUntil([&] { return t.session.updatesEnded() == 2 || t.session.ended(); }));
    ASSERT_FALSE(t.session.ended()) << t.session.closeReason().msg();

    rfb::CursorWithMask local(pf, nullptr, rfb::Rect(-c.hx, -c.hy, c.w - c.hx, c.h - c.hy));
    cursorData(pf, c, &local);
    auto withCursor = [&](const std::vector<uint8_t>& picture) {
      rfb::ManagedPixelBuffer pb(pf, frame);
      pb.imageRect(frame, picture.data());
      local.draw(pb, c.at);
      return bytesOf(pb, frame);
    };
    const rfb::ManagedPixelBuffer& fb = t.session.framebuffer();
    EXPECT_FALSE(t.session.staging().savedRect().isEmpty());
    EXPECT_EQ(bytesOf(fb, frame), withCursor(first));

    t.session.pointerEvent(c.at, 0, false);
    ASSERT_TRUE(t.runUntil([&] { return t.session.updatesEnded() == 3 || t.session.ended(); }));
    EXPECT_EQ(bytesOf(fb, frame), withCursor(second));
    t.session.staging().flush();
    EXPECT_EQ(bytesOf(fb, frame), second);
    t.finish();
  }
}

// A palette format: the colours of SetColourMapEntries land in the
// session's map, the pixels are the indexes sent, and the whole picture is
// damaged because every pixel may change colour.
TEST(CSessionPicture, ColourMapFormat) {
  Session t;
  // Custom quality asks for the palette format from the start.
  t.session.config().set("Quality", "Custom", 10);
  const rfb::Rect frame(0, 0, kW, kH);
  std::vector<uint8_t> indexes(size_t(kW * kH));
  for (size_t i = 0; i < indexes.size(); i++) indexes[i] = uint8_t(i % 5 + 10);
  bool palette = false;
  t.server.run([&](Peer& peer) {
    rfb::PixelFormat pf = serveUntilRequest(peer, 3, 8);
    palette = !pf.trueColour && pf.bpp == 8;
    if (!palette) return;
    peer.colourMapEntries(10, {{0xFFFF, 0, 0}, {0, 0x8080, 0}, {0, 0, 0x0101}});
    peer.update({{frame, rfb::encodingRaw, indexes}});
    vwrtest::readUntilClosed(peer);
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.session.updatesEnded() == 1 || t.session.ended(); }));
  ASSERT_TRUE(palette);
  ASSERT_FALSE(t.session.ended()) << t.session.closeReason().msg();
  EXPECT_EQ(bytesOf(t.session.framebuffer(), frame), indexes);
  const rfb::Rgb want[] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; i++) {
    rfb::Rgb got;
    t.session.colourMap().lookup(10 + i, &got);
    EXPECT_EQ(got.r, want[i].r) << i;
    EXPECT_EQ(got.g, want[i].g) << i;
    EXPECT_EQ(got.b, want[i].b) << i;
  }
  EXPECT_TRUE(t.session.damage() == rfb::Region(frame));
  // The desktop's picture turns the indexes into their colours.
  std::unique_ptr<rfb::ManagedPixelBuffer> image = t.session.desktop().desktopImage();
  rfb::ManagedPixelBuffer rgb(rfb::PixelFormat::byteBGRA(), frame);
  image->copyRectTo(frame.tl, rgb, frame, rfb::pixelOpCopy);
  EXPECT_EQ(rgb.getPixel(rfb::Point(0, 0)) & 0xFFFFFF,
            rgb.pixelFromRGB(rfb::Rgb{255, 0, 0}) & 0xFFFFFF);
  t.finish();
}

// A new desktop size resizes the picture and lays the surfaces out again.
TEST(CSessionPicture, DesktopResizeLaysTheSurfacesOutAgain) {
  Session t;
  t.server.run([&](Peer& peer) {
    serveUntilRequest(peer, 4, 1);
    peer.desktopSize(800, 600);
    vwrtest::readUntilClosed(peer);
  });
  t.session.connect();
  ASSERT_TRUE(t.runUntil([&] { return t.session.desktopSize().x == 800 || t.session.ended(); }));
  EXPECT_EQ(t.session.framebuffer().getRect(), rfb::Rect(0, 0, 800, 600));
  ASSERT_EQ(t.session.desktop().surfaces().size(), 1u);
  EXPECT_EQ(t.session.desktop().surfaces()[0]->area(), rfb::Rect(0, 0, 800, 600));
  EXPECT_EQ(t.session.desktop().surfaces()[0]->texture().getRect(), rfb::Rect(0, 0, 800, 600));
  t.finish();
}

// The picture of an established connection goes to the owner when the
// connection ends, unless UpdateScreenshot is off; a connection that never
// got established gives none.
TEST(CSessionPicture, DisconnectScreenshot) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    Session t;
    t.session.config().set("UpdateScreenshot", on ? "1" : "0", 10);
    const rfb::Rect frame(0, 0, kW, kH);
    t.server.run([&](Peer& peer) {
      rfb::PixelFormat pf = serveUntilRequest(peer, 3, 8);
      rfb::ManagedPixelBuffer src(pf, frame);
      paint(src, 5);
      peer.update({{frame, rfb::encodingRaw, bytesOf(src, frame)}});
      peer.readClientMessage();  // the next request
      peer.drop();
    });
    t.session.connect();
    ASSERT_TRUE(t.runUntil([&] { return t.session.ended(); }));
    EXPECT_TRUE(t.server.wait()) << t.server.error();
    ASSERT_EQ(t.owner.shots, on ? 1 : 0);
    if (on) EXPECT_EQ(bytesOf(*t.owner.shot, frame), bytesOf(t.session.framebuffer(), frame));
  }
  Session refused;
  refused.server.run([&](Peer& peer) {
    peer.sendVersion(3, 8);
    peer.readVersionLine();
    peer.refuse("no");
  });
  refused.session.connect();
  ASSERT_TRUE(refused.runUntil([&] { return refused.session.ended(); }));
  EXPECT_EQ(refused.owner.shots, 0);
  EXPECT_TRUE(refused.server.wait()) << refused.server.error();
}

}  // namespace
