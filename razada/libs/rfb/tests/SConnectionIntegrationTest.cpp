/*
 * Runs a real server connection against a real client connection and compares what each side saw.
 * ServerClientPair carries the bytes between them, and runUntil keeps it going until a condition
 * holds. The usual path is start, runUntilNormal, setEncodings, then sendUpdate, after which the
 * viewer's picture is compared with the source. Both sides log their callbacks as text, and those
 * logs serve as the wait conditions and as the expected results. Encodings are set before an
 * update because they decide how the server writes it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ServerClientPair.h"
#include "plat/Exception.h"
#include "rfb/CMsgWriter.h"
#include "rfb/ColourMap.h"
#include "rfb/Cursor.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelFormat.h"
#include "rfb/Region.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProto.h"
#include "rfb/UpdateTracker.h"

namespace {

using rfb::Rect;
using rfb::Region;
using rfb::SConnection;
using rfbtest::ServerClientPair;
constexpr int32_t kW = ServerClientPair::kWidth;
constexpr int32_t kH = ServerClientPair::kHeight;

// A screen-like picture: flat areas, text-like detail and a gradient.
std::unique_ptr<rfb::ManagedPixelBuffer> screen(int seed) {
  // The seed shifts the detail and the gradient, so tests get different pictures. The drawing uses
  // no random numbers, which keeps a failure repeatable.
  auto pb =
      std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(), Rect(0, 0, kW, kH));
  const rfb::PixelFormat& pf = pb->getPf();
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++) {
      // Rows 0 to 60 hold this flat colour with light specks, and the rows below hold the
      // gradient. Its components stay within a byte: row 95 gives 190, and column 159 with seed 9,
      // the largest used here, gives 168.
      rfb::Rgba c{40, 60, 200, 255};
      if (y > 60)
        c = rfb::Rgba{x + seed, y * 2, 128, 255};
      else if ((x / 4 + y / 6 + seed) % 5 == 0)
        c = rfb::Rgba{250, 250, 250, 255};
      pb->setPixel(plat::Point(x, y), pf.pixelFromRGBA(c, nullptr));
    }
  return pb;
}

std::vector<uint8_t> pixels(const rfb::PixelBuffer& pb) {
  // Sized for four bytes a pixel, so the buffer must have a 32-bit format, and two results compare
  // meaningfully only when the formats agree.
  std::vector<uint8_t> out(size_t(pb.width()) * size_t(pb.height()) * 4);
  pb.getImage(out.data(), pb.getRect());
  return out;
}

// The mean difference of the colour bytes.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 256 is more than two bytes can differ, so pictures that are empty or of different sizes fail
  // any tolerance used here.
  if (a.size() != b.size() || a.empty()) return 256;
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

int count(const std::vector<std::string>& events, const std::string& what) {
  int n = 0;
  // Adds 1 for an exact match of the whole line and 0 otherwise.
  for (const std::string& e : events) n += e == what;
  return n;
}

void setEncodings(ServerClientPair& p, std::vector<int32_t> encodings) {
  p.client->writer()->writeSetEncodings(int32_t(encodings.size()), encodings.data());
  // Remembered before the bytes are pumped, so an "encodings" line left by an earlier call cannot
  // end the wait.
  size_t before = p.scb.events.size();
  // A failed ASSERT leaves just this helper, and the calling test goes on.
  ASSERT_TRUE(p.runUntil([&] {
    for (size_t i = before; i < p.scb.events.size(); i++)
      if (p.scb.events[i].rfind("encodings", 0) == 0) return true;
    return false;
  })) << "the server never got the encodings: "
      << p.scb.joined();
}

// Sends one update of the changed region (and copies), the version-3 header
// with its count when withCount, and waits until the viewer has read it.
void sendUpdate(ServerClientPair& p, const rfb::UpdateInfo& update, const rfb::PixelBuffer& pb,
                bool withCount) {
  // The log may hold earlier updates, so the wait below is for one more end than there was, not
  // for any end at all.
  int ends = count(p.ccb.events, "update end");
  rfb::SMsgWriter* w = p.server->getMsgWriter();
  ASSERT_TRUE(w);
  // Version 4 has no count in its update header, so its callers pass false. Version 3 is tried
  // both ways, since it can also send an update whose count is not known beforehand.
  if (withCount)
    w->writeFramebufferUpdateStart(update, 0);
  else
    w->writeFramebufferUpdateStart();
  w->writeRects(update, pb, pb);
  w->writeFramebufferUpdateEnd();
  ASSERT_TRUE(p.runUntil([&] { return count(p.ccb.events, "update end") > ends; }))
      << "the viewer never finished the update: " << p.ccb.joined() << " / "
      << p.client->closeReason().msg();
}

rfb::UpdateInfo changed(const Region& r) {
  rfb::UpdateInfo u;
  u.changed = r;
  return u;
}

const rfb::Version kVersions[] = {{3, 3}, {3, 7}, {3, 8}, {4, 1}};

// Takes one connection per version through the whole exchange: handshake, input from the viewer, a
// picture, bell and cut text from the server, and colour entries last.
TEST(SConnectionWithViewer, EveryVersionConnectsAndCarriesInputAndUpdates) {
  for (const rfb::Version& v : kVersions) {
    SCOPED_TRACE(std::to_string(v.major) + "." + std::to_string(v.minor));
    ServerClientPair p;
    p.start(v);
    ASSERT_TRUE(p.runUntilNormal()) << p.scb.joined() << " / " << p.ccb.joined();
    EXPECT_EQ(p.server->version(), v);
    EXPECT_EQ(p.client->version(), v);
    EXPECT_STREQ(p.client->desktopName(), "served");
    EXPECT_TRUE(p.ccb.has("size 160x96")) << p.ccb.joined();

    setEncodings(p, {rfb::encodingZRLE, rfb::encodingCopyRect});
    rfb::CMsgWriter* cw = p.client->writer();
    cw->writeFramebufferUpdateRequest(Rect(0, 0, kW, kH), false, false);
    cw->keyEvent(0x61, true);
    cw->pointerEvent(plat::Point(5, 6), 1, false);
    cw->clientCutText(5, "hello");
    // The cut text was sent last, so once it has arrived the request, key and pointer events
    // before it have been handled and can be checked without waiting.
    ASSERT_TRUE(p.runUntil([&] { return p.scb.has("cuttext hello"); })) << p.scb.joined();
    EXPECT_TRUE(p.scb.has("fbur 0,0-160,96 full"));
    EXPECT_TRUE(p.scb.has("key 61 down"));
    EXPECT_TRUE(p.scb.has("pointer 5,6 1"));
    EXPECT_EQ(p.server->preferredEncoding(), rfb::encodingZRLE);

    auto pb = screen(1);
    sendUpdate(p, changed(Region(pb->getRect())), *pb, v.major == 3);
    // ZRLE loses nothing, so the pictures must match byte for byte.
    EXPECT_EQ(pixels(*p.picture), pixels(*pb));
    p.server->getMsgWriter()->writeBell();
    p.server->getMsgWriter()->writeServerCutText("world", 5);
    ASSERT_TRUE(p.runUntil([&] { return p.ccb.has("bell") && p.ccb.lastCutText == "world"; }))
        << p.ccb.joined();

    rfb::ManagedColourMap colours(8);
    colours.setColour(5, rfb::Rgb{255, 0, 128});
    colours.setColour(6, rfb::Rgb{1, 2, 3});
    // The viewer's map starts with size 0 and needs room for entries 5 and 6 before they arrive.
    p.ccb.colourMap.resize(256);
    // Sends two entries beginning at 5, read from the same positions in the server's map; the
    // lookups below check that they kept their indices.
    p.server->proto()->writeSetColourMapEntries(5, 2, colours);
    ASSERT_TRUE(p.runUntil([&] { return p.ccb.has("colours 5 2"); })) << p.ccb.joined();
    rfb::Rgb got;
    p.ccb.colourMap.lookup(5, &got);
    EXPECT_EQ(got, (rfb::Rgb{255, 0, 128}));
    p.ccb.colourMap.lookup(6, &got);
    EXPECT_EQ(got, (rfb::Rgb{1, 2, 3}));
  }
}

// Checks that a pending size change is written as the last thing in an update, after its
// rectangles, and that writing it clears the pending state.
TEST(SConnectionWithViewer, DesktopSizeEndsTheUpdate) {
  for (const rfb::Version& v : {rfb::Version(3, 8), rfb::Version(4, 1)}) {
    SCOPED_TRACE(v.major);
    ServerClientPair p;
    p.start(v);
    ASSERT_TRUE(p.runUntilNormal());
    setEncodings(p, {rfb::encodingRaw, rfb::pseudoEncodingDesktopSize});
    ASSERT_TRUE(p.server->useDesktopSize);
    // Shrinks the server's framebuffer from 160x96 to 120x80. The picture sent below keeps its old
    // size, but the changed area of 8x8 lies inside both.
    p.server->setFramebuffer(Rect(0, 0, 120, 80));
    rfb::SMsgWriter* w = p.server->getMsgWriter();
    w->setDesktopSizePending();
    EXPECT_TRUE(w->needsUpdate());
    auto pb = screen(2);
    size_t before = p.ccb.events.size();
    sendUpdate(p, changed(Region(Rect(0, 0, 8, 8))), *pb, v.major == 3);
    std::vector<std::string> tail(p.ccb.events.begin() + long(before), p.ccb.events.end());
    // Guards the index below, which would wrap round if the update had logged fewer than two
    // lines.
    ASSERT_GE(tail.size(), 2u);
    // The last line is "update end", so the new size has to come directly before it.
    EXPECT_EQ(tail[tail.size() - 2], "size 120x80");
    EXPECT_FALSE(w->needsUpdate());
  }
}

struct EncoderCase {
  const char* name;
  std::vector<int32_t> offered;
  // The encoding the server should settle on, which differs from the offered one when it has no
  // encoder for that.
  int32_t used;
  // Lossless encodings must be exact; lossy ones close on average.
  double meanTolerance;
};

// Runs each set of offered encodings in both protocol generations and checks the choice, the
// rectangles on the wire and the resulting pixels.
TEST(SConnectionWithViewer, UpdatesThroughEveryEncoder) {
  const EncoderCase cases[] = {
      {"ZRLE", {rfb::encodingZRLE}, rfb::encodingZRLE, 0},
      {"JPEG", {rfb::encodingJPEG}, rfb::encodingJPEG, 6},
      {"JRLE", {rfb::encodingJRLE}, rfb::encodingJRLE, 6},
      {"Raw only", {rfb::encodingRaw}, rfb::encodingRaw, 0},
      // Nothing the server encodes: Raw, which every viewer reads.
      {"Hextile only", {rfb::encodingHextile}, rfb::encodingRaw, 0},
  };
  for (const rfb::Version& v : {rfb::Version(3, 8), rfb::Version(4, 1)}) {
    for (const EncoderCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(v.major));
      ServerClientPair p;
      p.start(v);
      ASSERT_TRUE(p.runUntilNormal());
      setEncodings(p, c.offered);
      EXPECT_EQ(p.server->preferredEncoding(), c.used);
      auto pb = screen(3);
      // Two rectangles, the second a partial tile.
      Region region(Rect(0, 0, kW, 64));
      region.assignUnion(Region(Rect(16, 64, 16 + 48, 64 + 20)));
      // Sent without a count in version 3 too, so the encoders are also exercised in an update of
      // open length.
      sendUpdate(p, changed(region), *pb, false);
      EXPECT_TRUE(p.ccb.has("begin 0,0-160,64 " + std::to_string(c.used))) << p.ccb.joined();
      // Pixels outside the region were never sent, so they are set equal to the source and add
      // nothing to the difference. They still count in the mean: 11200 of 15360 pixels are sent,
      // so a limit of 6 lets the sent ones differ by about 8.2 on average.
      std::vector<uint8_t> want = pixels(*pb);
      std::vector<uint8_t> got = pixels(*p.picture);
      // Only the sent region counts.
      for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++)
          if (!region.containsPoint(x, y))
            for (int b = 0; b < 4; b++)
              got[size_t(y * kW + x) * 4 + b] = want[size_t(y * kW + x) * 4 + b];
      if (c.meanTolerance == 0)
        EXPECT_EQ(got, want);
      else
        EXPECT_LE(meanDifference(got, want), c.meanTolerance);
      // Reads the server's own count, as a check from the writing side that the expected encoder
      // did the work.
      EXPECT_GT(p.server->getMsgWriter()->rectsOf(c.used), 0u);
    }
  }
}

// The order follows the direction of movement. With delta 10,5 everything moves right and down, so
// the lower band goes first and the right box before the left: 70,35, then 30,35, 70,15 and 30,15.
// Going the other way would overwrite source pixels that are still needed.
struct CopyCase {
  plat::Point delta;
  std::vector<const char*> order;  // destinations' top-left corners
};

TEST(SConnectionWithViewer, CopyRectNeverOverwritesASourceBeforeItIsRead) {
  // Two bands of two boxes each, overlapping their own sources.
  const CopyCase cases[] = {
      {{10, 5}, {"70,35", "30,35", "70,15", "30,15"}},
      {{-10, 5}, {"30,35", "70,35", "30,15", "70,15"}},
      {{10, -5}, {"70,15", "30,15", "70,35", "30,35"}},
      {{-10, -5}, {"30,15", "70,15", "30,35", "70,35"}},
      {{0, 5}, {"70,35", "30,35", "70,15", "30,15"}},
      {{0, -5}, {"30,15", "70,15", "30,35", "70,35"}},
      {{10, 0}, {"70,35", "30,35", "70,15", "30,15"}},
      {{-10, 0}, {"30,15", "70,15", "30,35", "70,35"}},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.delta.x) + "," + std::to_string(c.delta.y));
    ServerClientPair p;
    p.start(rfb::Version(4, 1));
    ASSERT_TRUE(p.runUntilNormal());
    setEncodings(p, {rfb::encodingZRLE, rfb::encodingCopyRect});
    auto pb = screen(5);
    // The viewer copies within its own picture, so it needs the complete picture before any copy
    // is sent.
    sendUpdate(p, changed(Region(pb->getRect())), *pb, false);
    // The boxes are 20x10, and the deltas move them by at most 10 across and 5 down, so each
    // destination overlaps its own source.
    Region dest(Rect(30, 15, 50, 25));
    for (const Rect& r : {Rect(70, 15, 90, 25), Rect(30, 35, 50, 45), Rect(70, 35, 90, 45)})
      dest.assignUnion(Region(r));
    rfb::UpdateInfo u;
    u.copied = dest;
    // Destination minus source: with 10,5 the box at 30,15 is read from 20,10.
    u.copyDelta = c.delta;
    size_t before = p.ccb.events.size();
    sendUpdate(p, u, *pb, false);
    // Repeats the move on the server's picture after the update has been written, giving the
    // result the viewer should have reached.
    pb->copyRegion(dest, c.delta);
    std::vector<std::string> order;
    for (size_t i = before; i < p.ccb.events.size(); i++)
      if (p.ccb.events[i].rfind("copy ", 0) == 0) {
        // Cuts the corner out of the line: "copy 70,35-90,45 10,5" loses its first five
        // characters, and the text before the first dash is 70,35. This relies on corners that are
        // not negative.
        std::string e = p.ccb.events[i].substr(5);
        order.push_back(e.substr(0, e.find('-')));
      }
    EXPECT_EQ(order, std::vector<std::string>(c.order.begin(), c.order.end()));
    EXPECT_EQ(pixels(*p.picture), pixels(*pb));
  }
}

// Sends 300 rectangles as one version 3 update with no count in front, and checks that the viewer
// sees a single update with all of them.
TEST(SConnectionWithViewer, Version3UpdateOf300RectanglesWithoutACount) {
  ServerClientPair p;
  p.start(rfb::Version(3, 8));
  ASSERT_TRUE(p.runUntilNormal());
  setEncodings(p, {rfb::encodingRaw});
  Region region;
  int n = 0;
  // Boxes of 2x2 on a grid of 4 leave gaps, so the region cannot merge them. A row holds 40, so
  // 300 fill seven rows and half of the eighth.
  for (int32_t y = 0; y + 2 <= kH && n < 300; y += 4)
    for (int32_t x = 0; x + 2 <= kW && n < 300; x += 4, n++)
      region.assignUnion(Region(Rect(x, y, x + 2, y + 2)));
  ASSERT_EQ(region.numRects(), 300);
  auto pb = screen(7);
  size_t before = p.ccb.events.size();
  sendUpdate(p, changed(region), *pb, false);
  int begins = 0;
  int starts = 0;
  for (size_t i = before; i < p.ccb.events.size(); i++) {
    begins += p.ccb.events[i].rfind("begin ", 0) == 0;
    starts += p.ccb.events[i] == "update start";
  }
  EXPECT_EQ(begins, 300);
  EXPECT_EQ(starts, 1);
  // Nothing was sent earlier on this connection, so the totals belong to this update alone.
  EXPECT_EQ(p.server->getMsgWriter()->rectsOf(rfb::encodingRaw), 300u);
  EXPECT_EQ(p.server->getMsgWriter()->updatesWritten(), 1u);
}

struct CursorCase {
  const char* name;
  rfb::Version version;
  std::vector<int32_t> offered;
  bool alphaSource;
  bool alphaAtViewer;
};

// Sends one opaque cursor through the different wire forms and checks that shape, hot spot and
// colours survive. Being opaque, it can pass through a one-bit mask without loss, so all cases can
// demand exact colours.
TEST(SConnectionWithViewer, CursorsInEachForm) {
  const CursorCase cases[] = {
      {"-314 ZRLE 4.1", {4, 1}, {rfb::pseudoEncodingCursorWithAlpha, 16}, true, true},
      {"-314 ZRLE 3.8", {3, 8}, {rfb::pseudoEncodingCursorWithAlpha, 16}, true, true},
      {"-311 Raw 4.1", {4, 1}, {rfb::pseudoEncodingCursorWithAlphaOld}, true, true},
      {"-239 3.8", {3, 8}, {rfb::pseudoEncodingCursor}, false, false},
      {"-239 from an alpha cursor 4.1", {4, 1}, {rfb::pseudoEncodingCursor}, true, false},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ServerClientPair p;
    p.start(c.version);
    ASSERT_TRUE(p.runUntilNormal());
    // The offered list decides the form on the wire. In the -314 cases, 16 stands for ZRLE, used
    // as the encoding inside the cursor.
    setEncodings(p, c.offered);
    // An opaque cursor of distinct colours, hot spot (3, 2).
    const Rect r(-3, -2, 9, 8);
    // The rectangle is 12x10, and the colour steps of 20 reach 220 across and 180 down, so they
    // fit a byte and no two pixels are alike.
    rfb::CursorWithAlpha alpha(rfb::PixelFormat::byteRGBA(), r);
    for (int32_t y = r.tl.y; y < r.br.y; y++)
      for (int32_t x = r.tl.x; x < r.br.x; x++)
        alpha.image().setPixel(plat::Point(x, y),
                               rfb::PixelFormat::byteRGBA().pixelFromRGBA(
                                   rfb::Rgba{(x + 3) * 20, (y + 2) * 20, 255, 255}, nullptr));
    plat::SharedPtr<rfb::Cursor> cursor;
    if (c.alphaSource) {
      // Clones the cursor, because alpha itself is still needed for the comparison at the end;
      // release passes ownership of the clone to the shared pointer.
      cursor = plat::SharedPtr<rfb::Cursor>(alpha.clone().release());
    } else {
      auto mask = std::make_unique<rfb::CursorWithMask>(rfb::PixelFormat::rgb888(), nullptr, r);
      // Fills the mask cursor from the alpha one, so both kinds of source show the same image.
      alpha.toMaskCursor(*mask);
      cursor = plat::SharedPtr<rfb::Cursor>(mask.release());
    }
    rfb::SMsgWriter* w = p.server->getMsgWriter();
    w->setCursor(cursor);
    EXPECT_TRUE(w->needsUpdate());
    auto pb = screen(0);
    // The update has no changed area, so it is the pending cursor that gives it something to
    // carry.
    sendUpdate(p, rfb::UpdateInfo(), *pb, c.version.major == 3);
    EXPECT_FALSE(w->needsUpdate());
    ASSERT_TRUE(p.ccb.lastCursor) << p.ccb.joined();
    EXPECT_EQ(p.ccb.lastCursor->getRect(), r);
    // Tells the two forms apart by type, because an alpha source must reach a viewer that offered
    // just -239 as a mask cursor.
    EXPECT_EQ(dynamic_cast<rfb::CursorWithAlpha*>(p.ccb.lastCursor.get()) != nullptr,
              c.alphaAtViewer);
    // Both forms are brought to alpha pixels before comparing, so one loop serves all cases.
    rfb::CursorWithAlpha got(rfb::PixelFormat::byteRGBA(), r);
    p.ccb.lastCursor->toAlphaCursor(got);
    for (int32_t y = r.tl.y; y < r.br.y; y++)
      for (int32_t x = r.tl.x; x < r.br.x; x++) {
        rfb::Rgba a = alpha.getPixelRGBA(plat::Point(x, y));
        rfb::Rgba b = got.getPixelRGBA(plat::Point(x, y));
        ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << x << "," << y;
      }
  }
}

struct HandOverCase {
  rfb::Version version;
  uint32_t at;
};

// Hands the server side over to a new object in the middle of a connection and checks that the
// same client carries on unaware. The 12 cases are three versions by four states, and each needs
// its own way of bringing the connection to the state and holding it there.
TEST(SConnectionWithViewer, SerialisedConnectionGoesOnInANewObject) {
  std::vector<HandOverCase> cases;
  for (const rfb::Version& v : {rfb::Version(3, 3), rfb::Version(3, 8), rfb::Version(4, 1)})
    for (uint32_t at : {SConnection::kVersion, SConnection::kQuerying, SConnection::kClientInit,
                        SConnection::kNormal})
      cases.push_back({v, at});
  for (const HandOverCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor) +
                 " state " + std::to_string(c.at));
    ServerClientPair p;
    bool approve = c.at == SConnection::kQuerying || c.at == SConnection::kClientInit;
    // Withholds the approval for the two middle states; otherwise the connection would run past
    // them before it could be handed over.
    p.scb.queryAnswer = !approve;
    p.start(c.version);
    if (c.at == SConnection::kVersion) {
      // Nothing has been pumped yet, so the new object has the whole handshake ahead of it.
      p.handOver();
    } else if (approve) {
      ASSERT_TRUE(p.runUntil([&] { return p.server->state() == SConnection::kQuerying; }));
      // Approving moves the server on to kClientInit at once, and as no bytes are pumped in
      // between it is still there for the handover.
      if (c.at == SConnection::kClientInit) p.server->approveConnection();
      ASSERT_EQ(p.server->state(), c.at);
      p.handOver();
      EXPECT_EQ(p.server->state(), c.at);
      EXPECT_EQ(p.server->getSecurity()->getNumber(), 1u);
      // The approval goes to the new object, which shows that it can finish a query the old one
      // began.
      if (c.at == SConnection::kQuerying) p.server->approveConnection();
    } else {
      ASSERT_TRUE(p.runUntilNormal());
      setEncodings(p, {rfb::encodingZRLE, rfb::encodingCopyRect});
      p.client->writer()->writeFramebufferUpdateRequest(Rect(0, 0, kW, kH), false, false);
      // Waits until the request has been read, so the handover happens with encodings and request
      // already known to the old object.
      ASSERT_TRUE(p.runUntil([&] { return p.scb.has("fbur 0,0-160,96 full"); }));
      p.handOver();
      // These settings came from messages that are not sent again, so the new object can have them
      // only from the handed-over state.
      EXPECT_EQ(p.server->preferredEncoding(), rfb::encodingZRLE);
      EXPECT_TRUE(p.server->useCopyRect);
    }
    ASSERT_TRUE(p.runUntilNormal()) << p.scb.joined() << " / " << p.ccb.joined();
    EXPECT_EQ(p.server->version(), c.version);
    // In kNormal the encodings are deliberately not repeated, so the update below depends on those
    // carried over.
    if (c.at != SConnection::kNormal) setEncodings(p, {rfb::encodingZRLE});
    auto pb = screen(9);
    sendUpdate(p, changed(Region(pb->getRect())), *pb, c.version.major == 3);
    EXPECT_EQ(pixels(*p.picture), pixels(*pb));
    // Tests the other direction as well: input from the client must reach the new object.
    p.client->writer()->keyEvent(0x62, true);
    ASSERT_TRUE(p.runUntil([&] { return p.scb.has("key 62 down"); }));
  }
}

}  // namespace
