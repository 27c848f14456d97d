#include "rfb/QualSelector.h"

#include <algorithm>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "rfb/CConnection.h"
#include "rfb/CMsgWriter.h"
#include "rfb/CProto.h"
#include "rfb/Decoder.h"
#include "rfb/Encodings.h"
#include "rfb/MsgTypes.h"

namespace rfb {

namespace {

plat::LogSrc vlog("QualSelector");

plat::IntParameter gMediumJrleSpeed("_QualMediumJrleSpeed",
                                    "Line speed in kbit/s above which medium quality is used "
                                    "when the server offers JRLE",
                                    500, true, nullptr, 0, 2147483647);
plat::IntParameter gMediumZrleSpeed("_QualMediumZrleSpeed",
                                    "Line speed in kbit/s above which medium quality is used "
                                    "when the server does not offer JRLE",
                                    2000, true, nullptr, 0, 2147483647);
plat::IntParameter gHighSpeed("_QualHighSpeed",
                              "Line speed in kbit/s above which high quality is used", 30000, true,
                              nullptr, 0, 2147483647);

// Servers that offer this security type get their first two updates
// before any SetEncodings.
constexpr uint32_t kSecTypeEarlyServer = 17;

// Enough rows of raw pixels for about 16 KB: a quick first measurement.
constexpr int32_t kEstimationBytes = 16384;

// Requests kept out: a server that answers each one separately never holds
// more of ours than this (one more, below version 4, for a moment).
constexpr size_t kMaxRequestsOut = 2;
// Clock ticks (100 ns) in a millisecond.
constexpr int64_t kTicksPerMs = 10000;
// Header gaps longer than this are quiet spells, not the pace of changes.
constexpr int64_t kLongestInterval = 1000 * kTicksPerMs;

int64_t nowTicks() {
  plat::TimerManager* timers = plat::TimerManager::currentOrNull();
  return timers ? timers->monotonicNow() : plat::monotonicNow();
}

// A level is left downwards only below 40 % of the threshold that entered it.
int64_t sticky(int64_t threshold) { return threshold * 40 / 100; }

}  // namespace

MediaQualityTarget::~MediaQualityTarget() = default;

plat::IntParameter& QualSelector::mediumJrleSpeedParam() { return gMediumJrleSpeed; }
plat::IntParameter& QualSelector::mediumZrleSpeedParam() { return gMediumZrleSpeed; }
plat::IntParameter& QualSelector::highSpeedParam() { return gHighSpeed; }

bool encodingIsJpegBased(int32_t encoding) {
  return encoding == encodingJPEG || encoding == encodingJRLE;
}

bool encodingIsLossless(int32_t encoding) {
  switch (encoding) {
    case encodingRaw:
    case encodingRRE:
    case encodingHextile:
    case encodingZlib:
    case encodingTRLE:
    case encodingZRLE:
    case encodingZRLE2:
      return true;
    default:
      return false;
  }
}

QualSelector::QualSelector(CConnection* conn)
    : cc_(conn), serverFormat_(PixelFormat::rgb888()), colourLevelFormat_(PixelFormat::pal8()) {}

QualSelector::~QualSelector() = default;

bool QualSelector::v6() const { return cc_->version().atLeast(6, 0); }

MediaQualityTarget* QualSelector::mediaTarget() const {
  if (mediaTarget_) return mediaTarget_;
  return dynamic_cast<MediaQualityTarget*>(cc_->getProto());
}

void QualSelector::setNativeFormat(const PixelFormat& pf) {
  nativeFormat_ = pf;
  computeFullColourFormat();
  selectEncoding();
}

void QualSelector::refresh() {
  computeFullColourFormat();
  selectEncoding();
}

void QualSelector::setFullColourFormat(const PixelFormat* pf) {
  explicitFullColour_ = pf ? std::make_unique<PixelFormat>(*pf) : nullptr;
  computeFullColourFormat();
  selectEncoding();
}

void QualSelector::serverFormatChanged(const PixelFormat& pf) {
  PLAT_ASSERT(cc_->state() == CConnection::kNormal);
  serverFormat_ = pf;
  char text[128] = "";
  pf.print(text);
  vlog.info("Server pixel format %s", text);
  // A colour-map server, or ARD, gets its own format back as full colour.
  if (!serverFormat_.trueColour || cc_->serverIsArd()) {
    setFullColourFormat(&serverFormat_);
    return;
  }
  computeFullColourFormat();
  selectEncoding();
}

void QualSelector::configure(uint32_t level, const char* colourLevel, int32_t customEncoding,
                             bool resendEncodings) {
  if (resendEncodings) {
    if (!v6())
      encodingsPending_ = true;
    else if (cc_->writer())
      writeEncodings({encodingZRLE2});
  }
  forcedLevel_ = cc_->serverIsArd() ? uint32_t(kArd) : level;
  fullColourLevel_ = colourLevel && plat::strCompareNoCase(colourLevel, "full") == 0;
  if (!fullColourLevel_) {
    PixelFormat pf;
    if (colourLevel && pf.parse(colourLevel)) {
      colourLevelFormat_ = pf;
    } else {
      vlog.info("Bad ColorLevel %s, using pal8 instead", colourLevel ? colourLevel : "");
      colourLevelFormat_ = PixelFormat::pal8();
    }
  }
  customEncodings_[0] = customEncoding;
  selectEncoding();
}

uint32_t QualSelector::qualityLevel() {
  if (forcedLevel_ != kAutomatic) {
    level_ = forcedLevel_;
    return level_;
  }
  int64_t rate = estimator_.kbitsPerSecond();
  int64_t medium = jrleMediumThreshold() ? gMediumJrleSpeed.getInt() : gMediumZrleSpeed.getInt();
  if (level_ != kLow) medium = sticky(medium);
  uint32_t level;
  if (rate < medium) {
    level = kLow;
  } else {
    int64_t high = gHighSpeed.getInt();
    if (level_ == kHigh) high = sticky(high);
    level = rate < high ? kMedium : kHigh;
  }
  level_ = level;
  return level_;
}

bool QualSelector::jrleMediumThreshold() const {
  auto* proto = static_cast<CProto*>(cc_->getProto());
  return !proto || proto->peerSupportsEncoding(encodingJRLE);
}

std::vector<int32_t> QualSelector::preferredList() const {
  if (cc_->serverIsArd()) return {encodingZlib};
  switch (level_) {
    case kHigh:
      if (highListVariant_) return {encodingZRLE2, encodingZRLE, encodingTRLE, encodingHextile};
      return {encodingZRLE2, encodingTRLE, encodingHextile, encodingZRLE};
    case kMedium:
      if (jrleMediumThreshold()) return {encodingJRLE, encodingZRLE2, encodingZRLE};
      return {encodingZRLE2, encodingZRLE};
    case kLow:
      return {encodingZRLE2, encodingZRLE};
    default:
      return customEncodings_;
  }
}

void QualSelector::computeFullColourFormat() {
  PixelFormat pf;
  if (explicitFullColour_) {
    pf = *explicitFullColour_;
  } else {
    pf = nativeFormat_;
    // No point asking for more than the server has.
    if (serverFormat_.bpp < nativeFormat_.bpp ||
        (serverFormat_.bpp == nativeFormat_.bpp && serverFormat_.depth < nativeFormat_.depth))
      pf = serverFormat_;
  }
  if (!pf.makeNativeEndian()) pf.bigEndian = false;
  if (pf.bpp == 24) pf.bpp = 32;
  pf.updateDepth();
  fullColourFormat_ = pf;
}

const PixelFormat& QualSelector::wantedFormat() const {
  if (!fullColourLevel_ && !explicitFullColour_ && level_ != kHigh && level_ != kMedium)
    return colourLevelFormat_;
  return fullColourFormat_;
}

bool QualSelector::usesFullColour() const {
  return fullColourLevel_ || explicitFullColour_ || level_ == kHigh || level_ == kMedium;
}

std::vector<int32_t> QualSelector::currentEncodings() {
  currentEncodings_ = preferredList();
  return currentEncodings_;
}

PixelFormat QualSelector::requestedPixelFormat() {
  requestedFormat_ = std::make_unique<PixelFormat>(wantedFormat());
  pfChangePending_ = false;
  return *requestedFormat_;
}

void QualSelector::selectEncoding() {
  qualityLevel();
  std::vector<int32_t> wanted = preferredList();
  if (wanted != currentEncodings_) {
    // Lossy rectangles stay on screen until everything is repainted.
    if (!currentEncodings_.empty() && encodingIsJpegBased(currentEncodings_[0]))
      incremental_ = false;
    currentEncodings_ = std::move(wanted);
    encodingsPending_ = true;
  }

  const PixelFormat& want = wantedFormat();
  if (!pfChangePending_ && !cc_->pixelFormat().equal(want) &&
      !(requestedFormat_ && requestedFormat_->equal(want)))
    pfChangePending_ = true;

  if (cc_->state() != CConnection::kNormal) return;
  auto* proto = static_cast<CProto*>(cc_->getProto());
  if (proto && proto->serverOfferedSecType(kSecTypeEarlyServer) && updatesReceived_ < 2) return;

  int64_t rate = estimator_.kbitsPerSecond();
  if (encodingsPending_) {
    plat::String name = encodingName(currentEncodings_.empty() ? 0 : currentEncodings_[0]);
    vlog.info("Requesting %s encoding (line speed %d kbit/s)", name.c_str(),
              static_cast<int>(rate));
    sendEncodings(currentEncodings_);
    encodingsPending_ = false;
  }

  if (pfChangePending_ && pfChangeAllowed_) {
    if (forcedLevel_ == kAutomatic && &want == &fullColourFormat_)
      vlog.info("Requesting full color (line speed %d kbit/s)", static_cast<int>(rate));
    char text[128] = "";
    want.print(text);
    vlog.info("Using pixel format %s", text);
    if (v6()) {
      if (MediaQualityTarget* target = mediaTarget())
        target->setPreferredPixelFormat(want);
      else
        vlog.debug("no media session for the pixel format");
    } else {
      PixelFormat pf = want;
      cc_->setPixelFormat(pf);
      cc_->writer()->writeSetPixelFormat(pf);
    }
    pfChangePending_ = false;
    incremental_ = false;
  } else if (pfChangePending_ && !awaitingPfSync_ && !v6() && cc_->version().atLeast(4, 0)) {
    // The barrier: once the server echoes this sync, no update in the old
    // format can still be on its way.
    CMsgWriter* writer = cc_->writer();
    writer->writeFramebufferUpdateRequest(cc_->framebuffer(), false, true);
    noteRequestSent(false);
    writer->writeSync(syncIdPfChange, false);
    awaitingPfSync_ = true;
  }
}

void QualSelector::sendEncodings(const std::vector<int32_t>& encodings) {
  if (v6()) {
    if (MediaQualityTarget* target = mediaTarget())
      target->setPreferredEncodings(static_cast<int32_t>(encodings.size()), encodings.data());
    else
      vlog.debug("no media session for the encodings");
    return;
  }
  writeEncodings(encodings);
}

void QualSelector::writeEncodings(const std::vector<int32_t>& preferred) {
  std::vector<int32_t> list;
  Decoder::supportedEncodings(static_cast<int32_t>(preferred.size()), preferred.data(), list);
  cc_->appendPseudoEncodings(list);
  cc_->writer()->writeSetEncodings(static_cast<int32_t>(list.size()), list.data());
}

void QualSelector::requestInitialUpdate() {
  if (v6()) {
    writeEncodings({encodingZRLE2});
    return;
  }
  if (cc_->version().atLeast(4, 0)) {
    estimator_.startRoundTrip();
    cc_->writer()->writeSync(syncIdRoundTrip, false);
  }
  vlog.info("requesting initial update");
  requestNextUpdate();
}

void QualSelector::requestNextUpdate() { writeNextRequest(); }

bool QualSelector::writeNextRequest() {
  PLAT_ASSERT(!cc_->version().atLeast(6, 0));
  selectEncoding();
  if (awaitingPfSync_) return false;

  const Rect& fb = cc_->framebuffer();
  int32_t width = fb.width();
  int32_t height = fb.height();
  bool incremental = incremental_;
  if (forcedLevel_ == kAutomatic && estimationAllowed_ && incremental_ &&
      !estimator_.hasEstimate()) {
    // Raw alone: with other encodings behind it a server sends plain or
    // few-coloured areas in them, and a quiet desktop gives the estimate
    // next to no bytes to measure.
    std::vector<int32_t> raw{encodingRaw};
    cc_->appendPseudoEncodings(raw);
    cc_->writer()->writeSetEncodings(static_cast<int32_t>(raw.size()), raw.data());
    int32_t bytesPerPixel = std::max(1, cc_->pixelFormat().bytesPerPixel());
    int32_t w = std::max(1, width);
    height = std::max(1, std::min(height, (kEstimationBytes / bytesPerPixel + w - 1) / w));
    vlog.info("Making Assisted Line-Speed estimation request, height %d", height);
    encodingsPending_ = true;
    incremental = false;
    estimating_ = true;
  }
  cc_->writer()->writeFramebufferUpdateRequest(
      Rect(fb.tl.x, fb.tl.y, fb.tl.x + width, fb.tl.y + height), incremental, false);
  noteRequestSent(incremental);
  estimationAllowed_ = !incremental_;
  incremental_ = true;
  pfChangeAllowed_ = false;
  return true;
}

void QualSelector::noteRequestSent(bool incremental) { out_.push_back({nowTicks(), incremental}); }

bool QualSelector::mayAskAhead() const {
  if (awaitingPfSync_ || estimating_ || !incremental_) return false;
  // The estimation update must come alone, in Raw, to measure the line.
  if (forcedLevel_ == kAutomatic && estimationAllowed_ && !estimator_.hasEstimate()) return false;
  // Version 3 changes the format between updates: none may be on its way.
  if (!cc_->version().atLeast(4, 0) && pfChangePending_) return false;
  return true;
}

void QualSelector::framebufferUpdateStart() {
  // A second header before the end is out of turn.
  if (v6() || inUpdate_) return;
  inUpdate_ = true;
  settleTimer_.cancel();
  const int64_t now = nowTicks();
  if (lastHeader_ != 0 && now - lastHeader_ < kLongestInterval) {
    const int64_t gap = now - lastHeader_;
    interval_ = interval_ < 0 ? gap : (3 * interval_ + gap) / 4;
  }
  lastHeader_ = now;

  const bool oneRegion = !cc_->version().atLeast(4, 0);
  const int64_t margin = std::max<int64_t>(kTicksPerMs, answerTime_ / 8);
  // The youngest request this update can answer; the time since it went
  // out is a round trip and the server's wait for a change. An update far
  // sooner than any round trip so far answers none of ours (the silence
  // probe's answer, say); a non-incremental request is answered at once.
  int64_t lag = -1;
  for (const Request& r : out_)
    if (answerTime_ <= 0 || now - r.sent >= answerTime_ / 2 ||
        (&r == &out_.front() && !r.incremental))
      lag = now - r.sent;
  // From version 4 every update answers one of ours (the probe there is a
  // sync): one sooner than that is a round trip grown shorter, as when a
  // loaded machine frees up, and not counting it would leave the request
  // counted out for good, so that none is asked for again.
  if (lag < 0 && !oneRegion && !out_.empty()) lag = now - out_.front().sent;
  bool noneInFlight = false;
  bool mayBeMerged = false;
  if (lag >= 0) {
    // The oldest is answered whatever the server: its wait bounds a round
    // trip from above.
    const int64_t oldest = now - out_.front().sent;
    answerTime_ = answerTime_ < 0 ? oldest : std::min(answerTime_, oldest);
    out_.pop_front();
    if (oneRegion) {
      // Below version 4 the server keeps one requested region, as those of
      // RFC 6143 do: what reached it before this update left went into it.
      // One that answers each request at once is counted right the same.
      while (!out_.empty() && now - out_.front().sent >= answerTime_ + margin) out_.pop_front();
      // A non-incremental request is answered at once, with every region
      // the server held before it.
      for (size_t i = out_.size(); i-- > 0;) {
        if (!out_[i].incremental && now - out_[i].sent >= answerTime_ / 2) {
          out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
          break;
        }
      }
      noneInFlight = out_.empty() || now - out_.back().sent >= answerTime_ - margin;
      // The one answered went out well over a round trip ago, and one kept
      // may have reached the server before this update left: the server
      // may have merged the two (they reached it in a quiet spell), or
      // answered the old one long ago. Under steady changes such a request
      // stays counted out for good, update after update, and one request
      // is out instead of two.
      const bool ambiguous = oldest >= answerTime_ * 3 / 2 && !out_.empty() &&
                             now - out_.front().sent >= answerTime_ / 2;
      ambiguousRun_ = ambiguous ? ambiguousRun_ + 1 : 0;
      mayBeMerged =
          ambiguousRun_ >= 3 &&
          (lastSettle_ < 0 || now - lastSettle_ >= std::max(kLongestInterval, 10 * answerTime_));
    }
  }
  if (!mayAskAhead()) return;
  // The next update is asked for while this one arrives, so a round trip
  // no longer stands between two frames. Beyond the count, one goes when
  // every request still out may have reached the server before this update
  // left: had it merged them all, none would be waiting there.
  if (out_.size() < kMaxRequestsOut || (noneInFlight && out_.size() == kMaxRequestsOut))
    writeNextRequest();
  if (mayBeMerged) {
    writeSettleRequest();
    lastSettle_ = now;
  }
  // The server answered about as soon as the request reached it: it had a
  // change waiting, and one request alone leaves the next change waiting a
  // round trip. Another goes half the interval between updates later, as
  // two sent together reach a server between the same two updates.
  if (out_.size() < kMaxRequestsOut && lag >= 0 && answerTime_ > 0 &&
      lag - answerTime_ < answerTime_ / 2 && !secondTimer_.isRunning()) {
    const int64_t spacing = interval_ > 0 ? interval_ / 2 : answerTime_ / 2;
    secondTimer_.start(static_cast<int32_t>(std::clamp<int64_t>(spacing / kTicksPerMs, 1, 500)));
  }
}

void QualSelector::sendSecondRequest() {
  // The connection may have closed since: its writer's stream can be gone.
  if (v6() || cc_->state() != CConnection::kNormal || out_.size() >= kMaxRequestsOut ||
      !mayAskAhead())
    return;
  writeNextRequest();
}

void QualSelector::settleCount() {
  if (v6() || cc_->state() != CConnection::kNormal || inUpdate_ || out_.empty() || mayAskAhead())
    return;
  writeSettleRequest();
}

void QualSelector::writeSettleRequest() {
  const Rect& fb = cc_->framebuffer();
  cc_->writer()->writeFramebufferUpdateRequest(Rect(fb.tl.x, fb.tl.y, fb.tl.x + 1, fb.tl.y + 1),
                                               false, false);
  noteRequestSent(false);
}

bool QualSelector::timerExpired(plat::Timer* timer) {
  // A peer gone before the connection has read its end fails the write
  // here, in the loop's timer run: it ends the connection, as a failed
  // write elsewhere does, instead of leaving the loop.
  try {
    if (timer == &settleTimer_)
      settleCount();
    else
      sendSecondRequest();
  } catch (const plat::Exception& e) {
    cc_->closeWithError(e);
  }
  return false;
}

void QualSelector::framebufferUpdateEnd() {
  updatesReceived_++;
  estimating_ = false;
  // An end reported without its header answers the oldest request.
  if (!inUpdate_ && !out_.empty()) out_.pop_front();
  inUpdate_ = false;
  if (!out_.empty() && !v6()) {
    // The next update is already asked for; a format change waits for an
    // end with nothing outstanding.
    selectEncoding();
    if (!cc_->version().atLeast(4, 0) && !mayAskAhead() && answerTime_ > 0) {
      // Nothing more is asked meanwhile, and a merging server may hold
      // none of what is counted: if no update comes within a round trip,
      // settle the count.
      const int64_t margin = std::max<int64_t>(kTicksPerMs, answerTime_ / 8);
      settleTimer_.start(static_cast<int32_t>(
          std::clamp<int64_t>((answerTime_ + 2 * margin) / kTicksPerMs, 1, 2000)));
    }
    return;
  }
  secondTimer_.cancel();
  settleTimer_.cancel();
  if (!cc_->version().atLeast(4, 0)) {
    // Version 3 has no barrier: the format changes between updates.
    pfChangeAllowed_ = true;
    requestNextUpdate();
  } else if (!v6()) {
    requestNextUpdate();
  } else {
    selectEncoding();
  }
}

void QualSelector::syncReceived(uint32_t id, bool isReply) {
  if (!isReply) return;
  if (id == syncIdPfChange) {
    if (v6()) return;
    if (!awaitingPfSync_) throw plat::ProtocolError("SYNC_ID_PF_CHANGE ack but !awaitingPfSync?");
    awaitingPfSync_ = false;
    pfChangeAllowed_ = true;
    requestNextUpdate();
  } else if (id == syncIdRoundTrip) {
    estimator_.endRoundTrip();
  }
}

void QualSelector::updateBoundary(bool end, uint32_t bytes) {
  // Starts and ends alternate; one out of turn is ignored.
  if (end != updateToggle_) return;
  updateToggle_ = !end;
  if (!end) {
    estimator_.beginUpdate(bytes);
    estimator_.blockStart();
  } else {
    estimator_.blockEnd();
    estimator_.endUpdate(bytes);
  }
}

}  // namespace rfb
