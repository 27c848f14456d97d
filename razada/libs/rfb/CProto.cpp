/*
 * Drives the client's reading as a chain of steps: state_ names the next one, and a step either
 * sets a successor or ends the message with endMessage. What is read goes to CConnection, which
 * informs the owner. A step that runs short of input stays current and is called again from its
 * beginning, so its reports to the connection belong after its last read.
 */
#include "rfb/CProto.h"

#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rfb/CConnection.h"
#include "rfb/CMsgWriter.h"
#include "rfb/ColourMap.h"
#include "rfb/Cursor.h"
#include "rfb/Encodings.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelFormat.h"

namespace rfb {

namespace {

// The default equals 8192 x 8192 pixels and limits both rectangles and desktops.
plat::IntParameter gMaxDesktopArea("_MaxDesktopArea", "", 67108864, true, nullptr, 0, 2147483647);

// Desktop names are short; the cap keeps a hostile length from reaching the
// allocator.
constexpr int32_t kMaxDesktopNameV3 = 256;

}  // namespace

plat::IntParameter& CProto::maxDesktopAreaParam() { return gMaxDesktopArea; }

CProtoFactory::~CProtoFactory() = default;

CProto::CProto(CConnection* conn) : Proto(conn), cconn_(conn) {}

CProto::~CProto() = default;

void CProto::sendClientInit(bool shared) { getWriter()->writeClientInit(shared); }

void CProto::requestFullUpdate() {
  getWriter()->writeFramebufferUpdateRequest(cconn_->framebuffer(), false, false);
}

int CProto::protocolMajor() const { return cconn_->version().major; }

bool CProto::peerSupportsEncoding(int32_t encoding) const {
  for (int32_t e : cconn_->peerEncodings())
    if (e == encoding) return true;
  return false;
}

// Only selects the reader. The body is read in a later step, so a body that arrives late does not
// cause the type to be read again.
bool CProto::dispatchCommon(int type) {
  switch (type) {
    case msgTypeSetColourMapEntries:
      setState(&CProto::readColourMapEntries);
      return true;
    case msgTypeBell:
      setState(&CProto::readBell);
      return true;
    case msgTypeServerCutText:
      setState(&CProto::readCutText);
      return true;
    default:
      return false;
  }
}

bool CProto::readColourMapEntries() {
  in_->skip(1);
  int32_t first = in_->readU16();
  int32_t count = in_->readU16();
  // With first 250, six entries pass and seven are refused. Both values come from 16 bits, so the
  // sum cannot overflow.
  if (first > 255 || first + count > 256)
    throw PLAT_PROTOCOL_ERROR("SetColourMapEntries %d,%d out of range [0,255]", first, count);
  CConnCallback* cb = cconn_->ccallback();
  ColourMapRW* cm = cb ? cb->getColourMap(cconn_) : nullptr;
  // The entries are read even without a colour map, to keep the stream at a message boundary.
  for (int32_t i = 0; i < count; i++) {
    int32_t c[3];
    for (int32_t& v : c) {
      int32_t w = in_->readU16();
      // Scales 16 bits to 8 with rounding: 65535 gives 255, and 255 gives 1 where a plain shift
      // would give 0.
      v = (w - (w >> 8) + 127) >> 8;
    }
    if (cm) cm->setColour(first + i, Rgb{c[0], c[1], c[2]});
  }
  cconn_->setColourMapEntries(first, count);
  return endMessage();
}

bool CProto::readBell() {
  cconn_->bell();
  return endMessage();
}

void CProto::checkRect(const Rect& r) const {
  for (int32_t v : {r.tl.x, r.tl.y, r.br.x, r.br.y}) {
    // The size in 64 bits: coordinates this far out overflow int32 when subtracted.
    if (v < -32768 || v > 32767)
      throw PLAT_PROTOCOL_ERROR("bad rectangle: %lldx%lld at %d,%d exceeds signed 16-bit values",
                                static_cast<long long>(r.br.x) - r.tl.x,
                                static_cast<long long>(r.br.y) - r.tl.y, r.tl.x, r.tl.y);
  }
  // Sides can reach 65535 here, and their product would overflow 32 bits.
  int64_t area = int64_t(r.width()) * r.height();
  if (area > gMaxDesktopArea)
    throw PLAT_PROTOCOL_ERROR("bad rectangle size %dx%d", r.width(), r.height());
}

void CProto::checkDesktopSize(int32_t width, int32_t height) {
  if (width < 1 || width > 32767 || height < 1 || height > 32767 ||
      int64_t(width) * height > gMaxDesktopArea)
    throw PLAT_PROTOCOL_ERROR("bad desktop size %dx%d", width, height);
}

void CProto::readServerInit(bool longName) {
  int32_t width = in_->readU16();
  int32_t height = in_->readU16();
  checkDesktopSize(width, height);
  PixelFormat pf;
  pf.read(*in_);
  // The name is the last read; the connection is told nothing until the whole initialisation has
  // arrived.
  plat::String name =
      longName ? cconn_->readString32(*in_, kMaxDesktopNameV3) : cconn_->readString(*in_);
  cconn_->setDesktopSize(Point(width, height));
  cconn_->setPixelFormat(pf);
  cconn_->setDesktopName(name.c_str());
  cconn_->initialised();
}

plat::String CProto::lastEncodingName() const {
  if (lastEncoding_ == -1) return plat::String();
  return encodingName(lastEncoding_);
}

bool CProto::runFramedStates(StateFn frameStart, StateFn endOfMsg) {
  for (;;) {
    // A finished message leaves state_ null, and the version's end step then runs.
    if (!state_) setState(endOfMsg);
    StateFn fn = state_;
    try {
      if (!(this->*fn)()) return false;
    } catch (const rdr::BlockException&) {
      // The checkpoint is not moved, and state_ still names the interrupted step for the next
      // call.
      return false;
    }
    in_->setCheckpoint();
    // Tested after the step, so a call that begins at frameStart still runs it instead of
    // returning at once.
    if (state_ == frameStart) return true;
  }
}

}  // namespace rfb
