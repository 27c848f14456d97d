#include "svr/SServerAgent.h"

#include <cstring>
#include <string>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogDestIpc.h"
#include "plat/LogSrc.h"
#include "plat/SharedMem.h"
#include "rfb/ColourMap.h"
#include "rfb/ConnClose.h"
#include "rfb/Cursor.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/Proto.h"
#include "rfb/UpdateTracker.h"
#include "svr/ShmPixelBuffer.h"

namespace svr {

namespace {

plat::LogSrc vlog("SServerAgent");

plat::BoolParameter gDebugUpdates("_AgentDebugUpdates", "Log the handling of updates", false);

void writeRect(rdr::OutStream& os, const rfb::Rect& r) {
  os.writeS32(r.tl.x);
  os.writeS32(r.tl.y);
  os.writeS32(r.br.x);
  os.writeS32(r.br.y);
}

// One "setParams" entry at most; entries are read one at a time.
constexpr int32_t kMaxSetParamsEntry = 1 + 255 + 4 + SServerAgent::kMaxParamValue + 4;

}  // namespace

SServerAgent::Callback::~Callback() = default;

SServerAgent::SServerAgent(Callback* callback, SDesktop* desktop)
    : callback_(callback), desktop_(desktop), ipc_(this, kChannelName, false) {
  ipc_.setAnswerBadMsg(true);
  ipc_.setCloseOnBadName(false);
  ipc_.allowMsgSize(kMaxSetParamsEntry + 256);
  setChannel(&ipc_);
  for (const char* name : {"start", "stop", "fbUpdateRequest", "pointerEvent", "keyEvent",
                           "clientCutText", "setParams"})
    ipc_.addReader(name, this);
}

SServerAgent::~SServerAgent() {
  if (started_) stopDesktop();
  plat::LogDestIpc& dest = plat::LogDestIpc::instance();
  dest.setIpc(nullptr);
  ipc_.removeReader(this);
  setChannel(nullptr);
}

void SServerAgent::ioAccept(io::Io* io) {
  ipc_.reset(false);
  handler_ = nullptr;
  cutText_.reset();
  updateRequested_ = false;
  lastPb_ = nullptr;
  lastShmSerial_ = -1;
  lastBlank_.clear();
  if (started_) stopDesktop();
  ipc_.ioAccept(io);
  send("init", [&](rdr::OutStream& os) { os.writeU32(kLinkId); });
  send("initRectAndPf", [&](rdr::OutStream& os) {
    writeRect(os, desktop_->getRect());
    rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
    desktop_->getPixelFormat(pf);
    pf.write(os);
  });
  plat::LogDestIpc::instance().setIpc(&ipc_);
}

void SServerAgent::stopDesktop() {
  vlog.info("Stopping desktop");
  desktop_->stop();
  started_ = false;
  if (callback_) callback_->desktopStateChanged(this, false);
}

template <typename Fn>
void SServerAgent::send(const char* name, Fn body) {
  try {
    rdr::OutStream& os = ipc_.writeMsg(name);
    body(os);
    ipc_.endMsg(strcmp(name, "init") != 0);
  } catch (plat::Exception& e) {
    vlog.info("%s", e.msg());
  }
}

// ---- from the server ----

bool SServerAgent::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  if (!handler_) {
    static const struct {
      const char* name;
      Handler handler;
    } handlers[] = {
        {"start", &SServerAgent::readStart},
        {"stop", &SServerAgent::readStop},
        {"fbUpdateRequest", &SServerAgent::readUpdateRequest},
        {"pointerEvent", &SServerAgent::readPointerEvent},
        {"keyEvent", &SServerAgent::readKeyEvent},
        {"clientCutText", &SServerAgent::readClientCutText},
        {"setParams", &SServerAgent::readSetParams},
    };
    for (const auto& h : handlers)
      if (strcmp(h.name, name) == 0) handler_ = h.handler;
  }
  PLAT_ASSERT(handler_ && "stateFn");
  bool done;
  try {
    done = (this->*handler_)(in);
  } catch (...) {
    handler_ = nullptr;
    cutText_.abort();
    throw;
  }
  if (done) handler_ = nullptr;
  return done;
}

bool SServerAgent::readStart(rdr::InStream&) {
  vlog.info("Starting desktop");
  try {
    desktop_->start(this);
  } catch (plat::Exception& e) {
    desktopFailure(e);
    throw;
  }
  started_ = true;
  // A request the server made before the stop still waits: the new
  // desktop holds its captures' writes until it hears of one.
  if (updateRequested_) desktop_->requestUpdate();
  if (callback_) callback_->desktopStateChanged(this, true);
  return true;
}

bool SServerAgent::readStop(rdr::InStream&) {
  PLAT_ASSERT(desktop_);
  if (started_) stopDesktop();
  return true;
}

bool SServerAgent::readUpdateRequest(rdr::InStream&) {
  if (gDebugUpdates.value()) vlog.debug("fbUpdateRequest, duplicate %d", updateRequested_ ? 1 : 0);
  if (!updateRequested_) {
    updateRequested_ = true;
    desktop_->requestUpdate();
  }
  return true;
}

bool SServerAgent::readPointerEvent(rdr::InStream& in) {
  int32_t x = in.readS32();
  int32_t y = in.readS32();
  uint32_t mask = in.readU32();
  bool relative = in.readU8() != 0;
  desktop_->pointerEvent(plat::Point(x, y), mask, relative);
  return true;
}

bool SServerAgent::readKeyEvent(rdr::InStream& in) {
  uint32_t keysym = in.readU32();
  bool down = in.readU8() != 0;
  desktop_->keyEvent(keysym, down);
  return true;
}

bool SServerAgent::readClientCutText(rdr::InStream& in) {
  if (cutText_.idle()) {
    int32_t len = in.readS32();
    // The length comes from the other process: refused, not asserted.
    if (len < 0) throw plat::ProtocolError("clientCutText: negative length");
    // The server hands on a viewer's text as UTF-8, in which a Latin-1
    // text at the viewers' limit takes up to twice its bytes.
    if (int64_t(len) > int64_t(rfb::Proto::maxCutTextParam().value()) * 2)
      throw plat::Exception(1, "clientCutText: %d bytes is over the limit", len);
    if (len == 0) {
      desktop_->clientCutText(0, "");
      return true;
    }
    cutText_.init(&in, len, nullptr, true);
  }
  rdr::ByteReader::Data d = cutText_.getData(false);
  if (!d.ptr) return false;
  desktop_->clientCutText(d.length, reinterpret_cast<const char*>(d.ptr));
  cutText_.reset();
  return true;
}

bool SServerAgent::readSetParams(rdr::InStream& in) {
  while (!in.atEnd()) {
    plat::String name = in.readString8();
    plat::String value = in.readString(kMaxParamValue);
    uint32_t priority = in.readU32();
    // A finished entry is not read again when the rest must wait.
    in.setCheckpoint();
    plat::ConfigParameter* param = plat::Configuration::global()->find(name.get());
    if (!param) {
      vlog.error("Unknown parameter '%s'", name.get());
      continue;
    }
    if (priority == 0) {
      param->resetToDefault(true);
      plat::String def = param->getValueStrAt(plat::kPriorityDefault);
      bool differ = (!def.get()) != (!value.get()) ||
                    (def.get() && value.get() && strcmp(def.get(), value.get()) != 0);
      if (differ)
        vlog.error("Bad default for parameter '%s': '%s' != '%s'", name.get(),
                   value.get() ? value.get() : "", def.get() ? def.get() : "");
    } else {
      param->resetToDefault(false);
      param->setParam(value.get(), static_cast<int>(std::min<uint32_t>(priority, INT32_MAX)));
    }
  }
  return true;
}

void SServerAgent::msgIpcShutdown(io::MsgIpc*) {
  handler_ = nullptr;
  cutText_.reset();
  if (started_) stopDesktop();
  plat::LogDestIpc::instance().setIpc(nullptr);
  updateRequested_ = false;
  if (callback_) callback_->serverClosed(this);
}

bool SServerAgent::isMsgAllowed(io::MsgIpc*, const char*, bool) { return true; }

// ---- to the server ----

void SServerAgent::setPixelBuffer(rfb::FullFramePixelBuffer* pb) {
  auto* spb = dynamic_cast<ShmPixelBuffer*>(pb);
  plat::SharedMem* shm = spb ? spb->getSharedMem() : nullptr;
  int64_t serial = shm ? static_cast<int64_t>(shm->serial()) : -1;
  rfb::Rect rect = pb ? pb->getRect() : rfb::Rect();
  rfb::PixelFormat pf = pb ? pb->getPf() : rfb::PixelFormat();
  if (pb == lastPb_ && serial == lastShmSerial_ && rect == lastRect_ && pf.equal(lastPf_)) return;
  bool newSegment = serial != lastShmSerial_;
  lastPb_ = pb;
  lastShmSerial_ = serial;
  lastRect_ = rect;
  lastPf_ = pf;
  char pfText[128] = "";
  pf.print(pfText);
  vlog.info("setPixelBuffer %dx%d at %d,%d pf %s", rect.width(), rect.height(), rect.tl.x,
            rect.tl.y, pfText);
  if (!shm) {
    vlog.error("PB is not using shared memory");
    return;
  }
  pb->grabRegion(rfb::Region(rect));
  send("setPixelBuffer", [&](rdr::OutStream& os) {
    pf.write(os);
    writeRect(os, rect);
    os.writeU32(static_cast<uint32_t>(pb->getStride()));
    os.writeU8(newSegment ? 1 : 0);
    if (newSegment) shm->write(os);
  });
  setColourMapEntries(0, 0);
}

void SServerAgent::setColourMapEntries(int firstColour, int nColours) {
  if (!lastPb_ || lastPf_.trueColour) return;
  const rfb::ColourMap* cm = lastPb_->getColourMap();
  if (!cm) return;
  vlog.debug("setColourMapEntries: %d,%d", firstColour, nColours);
  if (nColours == 0) nColours = cm->size() - firstColour;
  PLAT_ASSERT(firstColour >= 0 && firstColour < 256 && nColours > 0 &&
              firstColour + nColours <= 256);
  send("setColourMapEntries", [&](rdr::OutStream& os) {
    os.writeU8(static_cast<uint8_t>(firstColour));
    os.writeU8(static_cast<uint8_t>(nColours - 1));
    for (int i = firstColour; i < firstColour + nColours; i++) {
      rfb::Rgb c;
      cm->lookup(i, &c);
      os.writeU8(c.r);
      os.writeU8(c.g);
      os.writeU8(c.b);
    }
  });
}

void SServerAgent::serverCutText(int32_t length, const char* text) {
  // Viewers take a text past their limit as an empty one; a copy of any
  // size here would otherwise reach the server in one message.
  if (length > rfb::Proto::maxCutTextParam().value()) {
    vlog.info("Clipboard text of %d bytes is over MaxCutText: sent empty", length);
    length = 0;
  }
  send("serverCutText", [&](rdr::OutStream& os) {
    os.writeU32(static_cast<uint32_t>(length));
    os.writeBytes(text, length);
  });
}

void SServerAgent::bell() {
  send("bell", [](rdr::OutStream&) {});
}

void SServerAgent::desktopFailure(const plat::Exception& error) {
  if (error.type()[0])
    vlog.debug("desktopFailure: [%s] %s", error.type(), error.msg());
  else
    vlog.debug("desktopFailure: %s", error.msg());
  // The log lines that explain the failure go first.
  plat::LogDestIpc::instance().flush();
  send("desktopFailure", [&](rdr::OutStream& os) {
    os.writeString8(error.msg());
    os.writeString8(error.type());
  });
}

void SServerAgent::closeClients(const rfb::ConnClose& reason) {
  send("closeClients", [&](rdr::OutStream& os) {
    const char* text = reason.msg();
    os.writeString(text, kMaxReasonText);
    os.writeString8(reason.type());
    os.writeU32(reason.reason());
  });
}

void SServerAgent::fbUpdate(const rfb::UpdateInfo& info) {
  updateRequested_ = false;
  bool empty = info.copied.isEmpty() && info.changed.isEmpty();
  if (gDebugUpdates.value()) vlog.debug("fbUpdate, empty %d", empty ? 1 : 0);
  if (!empty && lastPb_) {
    rfb::Region grab;
    grab.setUnion(info.changed, info.copied);
    lastPb_->grabRegion(grab);
    if (gDebugUpdates.value()) vlog.debug("grabbed");
  }
  send("fbUpdate", [&](rdr::OutStream& os) {
    info.copied.write(os);
    os.writeS32(info.copyDelta.x);
    os.writeS32(info.copyDelta.y);
    info.changed.write(os);
  });
  if (gDebugUpdates.value()) vlog.debug("sent fbUpdate");
}

void SServerAgent::setCursorImage(const rfb::Cursor* cursor) {
  std::unique_ptr<rfb::CursorWithAlpha> alpha;
  if (cursor) {
    alpha = std::make_unique<rfb::CursorWithAlpha>(rfb::PixelFormat::argb8888(), cursor->getRect());
    cursor->toAlphaCursor(*alpha);
  }
  send("setCursorImage", [&](rdr::OutStream& os) {
    if (!alpha) {
      os.writeU8(0);
      return;
    }
    os.writeU8(1);
    const rfb::PixelFormat& pf = alpha->image().getPf();
    pf.write(os);
    rfb::Rect r = alpha->getRect();
    writeRect(os, r);
    os.writeU32(static_cast<uint32_t>(alpha->threshold));
    int32_t rowBytes = pf.bytesPerPixel() * r.width();
    os.writeU32(static_cast<uint32_t>(rowBytes * r.height()));
    int32_t stride = 0;
    const uint8_t* p = alpha->image().getPixelsR(alpha->image().getRect(), &stride);
    for (int32_t y = 0; y < r.height(); y++)
      os.writeBytes(p + int64_t(y) * stride * pf.bytesPerPixel(), rowBytes);
  });
}

void SServerAgent::setCursorPos(plat::Point p) {
  if (gDebugUpdates.value()) vlog.debug("setCursorPos %d,%d", p.x, p.y);
  send("setCursorPos", [&](rdr::OutStream& os) {
    os.writeS32(p.x);
    os.writeS32(p.y);
  });
}

void SServerAgent::localInput() {
  send("localInput", [](rdr::OutStream&) {});
}

void SServerAgent::setBlankRegion(const rfb::Region& region) {
  if (region == lastBlank_) return;
  lastBlank_ = region;
  send("setBlankRegion", [&](rdr::OutStream& os) { region.write(os); });
}

}  // namespace svr
