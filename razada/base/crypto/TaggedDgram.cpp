/*
 * Frames each outgoing payload as a 4-byte big-endian sequence field, a sealed body and a tag, and
 * undoes this on receipt. Incoming datagrams pass length checks, then the replay window, then the
 * subclass's openDgram, and only then is their number recorded. Sending and receiving keep
 * separate counters and buffers, and the size queries subtract the framing overhead.
 */
#include "crypto/TaggedDgram.h"

#include <cstring>

#include "plat/Assert.h"

namespace crypto {

namespace {

// Stopping 2^32 short of the top keeps base_ + kBits in accept from wrapping.
constexpr uint64_t kMaxSeq = UINT64_MAX - UINT64_C(0xffffffff);  // 2^64 - 2^32
constexpr uint32_t kFirstBufferLimit = 1500;

}  // namespace

// Takes the field's distance from the low half of last_ as a signed 32-bit step, which picks the
// candidate nearest last_. With last_ 0x100000005 and field 0xfffffffe the step is -7, giving
// 0xfffffffe.
bool ReplayWindow::rebuild(uint32_t field, uint64_t* seq) const {
  const int32_t d = static_cast<int32_t>(field - static_cast<uint32_t>(last_));
  if (d < 0) {
    const uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(d));
    if (back > last_) return false;
    *seq = last_ - back;
  } else {
    const uint64_t ahead = static_cast<uint64_t>(d);
    if (last_ > kMaxSeq || ahead > kMaxSeq - last_) return false;
    *seq = last_ + ahead;
  }
  return true;
}

bool ReplayWindow::isFresh(uint64_t seq) const {
  if (seq < base_) return false;
  const uint64_t pos = seq - base_;
  if (pos >= static_cast<uint64_t>(kBits)) return true;
  return (words_[pos / 32] & (UINT32_C(1) << (pos % 32))) == 0;
}

void ReplayWindow::accept(uint64_t seq) {
  last_ = seq;
  if (seq >= base_ + kBits) {
    // Slide so that seq lands in the last word, keeping the words that overlap.
    const uint64_t newBase = (seq / 32 - (kBits / 32 - 1)) * 32;
    const uint64_t shift = (newBase - base_) / 32;
    const int words = kBits / 32;
    // For seq 300 on base 0, newBase is 64 and shift 2: words 2 to 7 move to 0 to 5, the last two
    // are cleared, and bit 12 of word 7 is set below. Going upwards reads each word before it is
    // overwritten.
    for (int i = 0; i < words; i++)
      words_[i] = shift < static_cast<uint64_t>(words - i) ? words_[i + shift] : 0;
    base_ = newBase;
  }
  PLAT_ASSERT(seq >= base_);
  const uint64_t pos = seq - base_;
  words_[pos / 32] |= UINT32_C(1) << (pos % 32);
}

TaggedDgram::TaggedDgram(io::Dgram* inner, uint32_t tagLen)
    : io::DgramWrapper(inner), tagLen_(tagLen) {
  int32_t first = inner->maxDgramSize();
  if (first < 0) first = 0;
  if (first > static_cast<int32_t>(kFirstBufferLimit)) first = kFirstBufferLimit;
  receiveBuf_.resize(first);
  sendBuf_.resize(first);
}

TaggedDgram::~TaggedDgram() {
  if (handler_) inner_->setHandler(nullptr);
}

void TaggedDgram::ensureSize(plat::MBuf& buf, uint32_t size) {
  if (size == 0) size = 1;  // an empty payload still needs a non-null pointer
  if (static_cast<uint32_t>(buf.size()) < size) buf.resize(static_cast<int32_t>(size));
}

void TaggedDgram::send(int count, const io::DgramBuf* bufs) {
  PLAT_ASSERT(count >= 0);
  uint64_t n = 0;
  for (int i = 0; i < count; i++) n += bufs[i].length;
  const uint64_t total = n + kSeqLen + tagLen_;
  PLAT_ASSERT_THROWF(total <= INT32_MAX, "datagram of %llu bytes",
                     static_cast<unsigned long long>(total));
  ensureSize(sendBuf_, static_cast<uint32_t>(total));
  uint8_t* p = sendBuf_.data();
  const uint32_t seq = static_cast<uint32_t>(sendCounter_);
  p[0] = static_cast<uint8_t>(seq >> 24);
  p[1] = static_cast<uint8_t>(seq >> 16);
  p[2] = static_cast<uint8_t>(seq >> 8);
  p[3] = static_cast<uint8_t>(seq);
  // Sealing before the increment lets a subclass read this datagram's number from sendCounter().
  // Incrementing before sendBytes means a send that throws still uses the number up.
  sealDgram(count, bufs, p, p + kSeqLen, p + kSeqLen + n);
  sendCounter_++;
  inner_->sendBytes(p, static_cast<uint32_t>(total));
}

io::DgramBuf TaggedDgram::receive() {
  for (;;) {
    const io::DgramBuf d = inner_->receive();
    if (!d.data) return io::DgramBuf();
    if (d.length > kMaxDgramLen || d.length < kSeqLen + tagLen_) continue;
    const uint32_t field = (uint32_t(d.data[0]) << 24) | (uint32_t(d.data[1]) << 16) |
                           (uint32_t(d.data[2]) << 8) | d.data[3];
    uint64_t seq = 0;
    if (!window_.rebuild(field, &seq) || !window_.isFresh(seq)) continue;
    const uint32_t bodyLen = d.length - kSeqLen - tagLen_;
    ensureSize(receiveBuf_, bodyLen);
    if (!openDgram(d.data + kSeqLen, bodyLen, d.data, receiveBuf_.data(),
                   d.data + kSeqLen + bodyLen, seq))
      continue;
    // Recorded only after openDgram succeeds, so a forged number cannot move the window. The
    // returned pointer is into receiveBuf_, which the next receive reuses.
    window_.accept(seq);
    return io::DgramBuf{bodyLen, receiveBuf_.data()};
  }
}

// This object is registered on the inner channel only while a handler is set here; swapping one
// handler for another leaves that registration alone.
void TaggedDgram::setHandler(io::DgramHandler* handler) {
  io::DgramHandler* old = handler_;
  handler_ = handler;
  if (handler && !old)
    inner_->setHandler(this);
  else if (!handler && old)
    inner_->setHandler(nullptr);
}

void TaggedDgram::dgramReadable(io::Dgram*) { dgramReady(); }

void TaggedDgram::dgramReady() {
  if (handler_) handler_->dgramReadable(this);
}

// An inner size of 1200 with a 16-byte tag leaves 1200 - 4 - 16 = 1180 for the payload.
int32_t TaggedDgram::safeDgramSize() {
  const int32_t n = inner_->safeDgramSize() - kSeqLen - static_cast<int32_t>(tagLen_);
  return n < 0 ? 0 : n;
}

int32_t TaggedDgram::maxDgramSize() {
  const int32_t n = inner_->maxDgramSize() - kSeqLen - static_cast<int32_t>(tagLen_);
  return n < 0 ? 0 : n;
}

void TaggedDgram::raiseMaxDgramSize(int32_t size, int option) {
  inner_->raiseMaxDgramSize(size + kSeqLen + static_cast<int32_t>(tagLen_), option);
}

uint64_t TaggedDgram::byteBudget() {
  return io::reduceByFraction(inner_->byteBudget(), safeDgramSize(),
                              kSeqLen + static_cast<int32_t>(tagLen_));
}

}  // namespace crypto
