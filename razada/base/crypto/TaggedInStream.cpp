#include "crypto/TaggedInStream.h"

#include <cstring>

#include "plat/Assert.h"
#include "rdr/OutStream.h"

namespace crypto {

namespace {
constexpr int32_t kMaxTagLen = 64;
}

TaggedInStream::TaggedInStream(rdr::InStream* underlying, int32_t tagLen, bool inPlace,
                               int32_t bufSize)
    : in_(underlying),
      tagLen_(tagLen),
      bufSize_(bufSize ? bufSize : kDefaultBufSize),
      inPlace_(inPlace) {
  PLAT_ASSERT(underlying);
  PLAT_ASSERT(tagLen >= 0 && tagLen <= kMaxTagLen);
  PLAT_ASSERT(bufSize_ > 0 && bufSize_ <= kMaxBufSize);
  buf_.setSecure(true);
  copy_.setSecure(true);
  allocate(bufSize_);
  // What the underlying stream handed over so far is ours to drop.
  in_->setCheckpoint();
}

TaggedInStream::~TaggedInStream() = default;

void TaggedInStream::allocate(int32_t bufSize) {
  bufSize_ = bufSize;
  buf_.assign(0, nullptr, bufSize);
  if (!inPlace_) copy_.assign(0, nullptr, bufSize);
  ptr_ = end_ = checkpointPtr_ = buf_.data();
}

void TaggedInStream::decodeRestored() {
  PLAT_ASSERT(!inPlace_);
  pending_ = 0;
  if (copyLen_ > 0) decodeData(copy_.data(), static_cast<int32_t>(copyLen_), pendingPtr());
  pending_ = copyLen_;
  copyLen_ = 0;
}

void TaggedInStream::compact() {
  uint8_t* cp = const_cast<uint8_t*>(checkpointPtr_);
  if (cp == start()) return;
  size_t keep = static_cast<size_t>(end_ + pending_ - cp);
  ptrdiff_t d = cp - start();
  std::memmove(start(), cp, keep);
  discarded_ += static_cast<uint32_t>(d);
  ptr_ -= d;
  end_ -= d;
  checkpointPtr_ = start();
}

bool TaggedInStream::overrun(int32_t need) {
  compact();
  if (end_ - ptr_ >= need) return true;
  const uint8_t* bufEnd = start() + bufSize_;
  // What was taken from the stream below goes behind its checkpoint before
  // anything that may block there (and rewind it), and on the way out.
  bool unsettled = false;
  auto settle = [&] {
    if (unsettled) in_->setCheckpoint();
    unsettled = false;
  };

  for (;;) {
    if (!inMsg_) {
      if (in_->nUnread() < 2) {
        settle();
        if (in_->nUnread() == 0 && !in_->check(false, 1)) return false;
      }
      uint8_t lenField[2];
      // A length field split across arrivals blocks here; the underlying
      // stream goes back to its checkpoint and we try again later.
      const uint8_t* p = in_->readBytes(lenField, 2);
      lenField[0] = p[0];
      lenField[1] = p[1];
      remaining_ = (uint32_t(lenField[0]) << 8) | lenField[1];
      inMsg_ = true;
      beginMessage(lenField, 2);
      unsettled = true;
    }

    if (remaining_ > 0) {
      // Held bytes still need their place in the plaintext buffer.
      int64_t room = bufEnd - (end_ + pending_ + copyLen_);
      if (room <= 0) break;
      if (in_->nUnread() == 0) {
        settle();
        if (!in_->check(false, 1)) return false;
      }
      int64_t n = in_->nUnread();
      if (n > room) n = room;
      if (n > remaining_) n = remaining_;
      const int32_t len = static_cast<int32_t>(n);
      const uint8_t* src = in_->consume(len);
      remaining_ -= static_cast<uint32_t>(n);
      if (inPlace_) {
        uint8_t* dest = pendingPtr();
        std::memcpy(dest, src, static_cast<size_t>(n));
        pending_ += static_cast<uint32_t>(n);
        processData(dest, len);
      } else if (copyLen_ == 0 && remaining_ == 0) {
        // The rest of the body lies together below: decoded from there.
        decodeData(src, len, pendingPtr());
        pending_ += static_cast<uint32_t>(n);
      } else {
        // One decoding call per body, however it arrives.
        std::memcpy(copy_.data() + copyLen_, src, static_cast<size_t>(n));
        copyLen_ += static_cast<uint32_t>(n);
        if (remaining_ == 0) {
          decodeData(copy_.data(), static_cast<int32_t>(copyLen_), pendingPtr());
          pending_ += copyLen_;
          copyLen_ = 0;
        }
      }
      unsettled = true;
    }

    if (remaining_ == 0) {
      if (in_->nUnread() < tagLen_) settle();
      uint8_t tag[kMaxTagLen];
      const uint8_t* t = in_->readBytes(tag, tagLen_);
      checkTag(t);
      unsettled = true;
      inMsg_ = false;
      end_ += pending_;
      pending_ = 0;
    }

    if (end_ - ptr_ >= need) {
      settle();
      return true;
    }
  }
  settle();

  // The message does not fit behind what is held: hand out what there is.
  if (ptr_ < end_) return true;
  throw plat::Exception("TaggedInStream: message too large");
}

void TaggedInStream::serializePtrOut(rdr::OutStream& out, const uint8_t* p) {
  ptrdiff_t off = p - buf_.data();
  if (off < 0 || off > bufSize_)
    throw plat::Exception("TaggedInStream::serializePtrOut: ptr exceeds bufSize");
  out.writeU32(static_cast<uint32_t>(off));
}

uint32_t TaggedInStream::serializePtrIn(rdr::InStream& in, uint32_t bufSize) {
  uint32_t off = in.readU32();
  if (off > bufSize) throw plat::Exception("TaggedInStream::serializePtrIn: ptr exceeds bufSize");
  return off;
}

void TaggedInStream::saveReceived(plat::MBuf& into, uint32_t& kept) {
  // Held bytes are decoded first, so that a message saved after the same
  // bytes has one saved form however they came.
  if (copyLen_ > 0) {
    decodeData(copy_.data(), static_cast<int32_t>(copyLen_), pendingPtr());
    pending_ += copyLen_;
    copyLen_ = 0;
  }
  into.assign(0, nullptr, static_cast<int32_t>(pending_ + 1));
  kept = static_cast<uint32_t>(encodeBack(end_, static_cast<int32_t>(pending_), into.data()));
  PLAT_ASSERT(kept <= pending_);
}

void TaggedInStream::serialize(rdr::OutStream& out) {
  // Decode mode saves a message under way as its received bytes from the
  // start of the body, of which the first are kept decoded as well.
  uint32_t kept = pending_;
  uint32_t saved = copyLen_;
  plat::MBuf received;
  if (!inPlace_ && inMsg_) {
    saveReceived(received, kept);
    saved = pending_;
  }
  out.writeU32(static_cast<uint32_t>(bufSize_));
  out.writeU32(discarded_);
  out.writeU32(remaining_);
  out.writeU32(static_cast<uint32_t>(checkpointPos_));
  out.writeU8(rewindable_ ? 1 : 0);
  out.writeU8(inMsg_ ? 1 : 0);
  serializePtrOut(out, checkpointPtr_);
  serializePtrOut(out, ptr_);
  serializePtrOut(out, end_);
  out.writeU32(kept);
  out.writeU32(saved);
  out.writeBytes(checkpointPtr_, static_cast<int32_t>(end_ + kept - checkpointPtr_));
  if (saved > 0) out.writeBytes(received.data(), static_cast<int32_t>(saved));
}

void TaggedInStream::deserialize(rdr::InStream& in) {
  uint32_t bufSize = in.readU32();
  uint32_t discarded = in.readU32();
  uint32_t remaining = in.readU32();
  int32_t checkpointPos = in.readS32();
  uint8_t rewindable = in.readU8();
  uint8_t inMsg = in.readU8();
  if (bufSize == 0 || bufSize > uint32_t(kMaxBufSize))
    throw plat::Exception("TaggedInStream: bad bufSize");
  uint32_t cpOff = serializePtrIn(in, bufSize);
  uint32_t readOff = serializePtrIn(in, bufSize);
  uint32_t endOff = serializePtrIn(in, bufSize);
  uint32_t pending = in.readU32();
  uint32_t copyLen = in.readU32();

  // Everything that would let a later step reach past a buffer, or release
  // bytes whose tag was never checked, is refused before allocating.
  if (rewindable > 1 || inMsg > 1 || remaining > 0xffff)
    throw plat::Exception("TaggedInStream: bad state");
  if (cpOff > readOff || readOff > endOff)
    throw plat::Exception("TaggedInStream::serializePtrIn: pointers out of order");
  uint64_t held = inPlace_ ? pending : copyLen;
  if (endOff + held > bufSize || pending > bufSize || copyLen > bufSize)
    throw plat::Exception("TaggedInStream::serializePtrIn: ptr exceeds bufSize");
  if ((inPlace_ && copyLen != 0) || (!inPlace_ && pending > copyLen))
    throw plat::Exception("TaggedInStream: bad state");
  if (!inMsg && (remaining || pending || copyLen))
    throw plat::Exception("TaggedInStream: bad state");

  allocate(static_cast<int32_t>(bufSize));
  discarded_ = remaining_ = pending_ = copyLen_ = 0;
  inMsg_ = false;
  in.copyBytes(start() + cpOff, static_cast<int32_t>(endOff + pending - cpOff));
  if (!inPlace_) in.copyBytes(copy_.data(), static_cast<int32_t>(copyLen));

  discarded_ = discarded;
  remaining_ = remaining;
  pending_ = pending;
  copyLen_ = copyLen;
  inMsg_ = inMsg != 0;
  checkpointPtr_ = start() + cpOff;
  ptr_ = start() + readOff;
  end_ = start() + endOff;
  checkpointPos_ = checkpointPos;
  rewindable_ = rewindable != 0;
}

}  // namespace crypto
