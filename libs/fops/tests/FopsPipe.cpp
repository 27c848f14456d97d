/*
 * Carries messages between a protocol client and the server double in memory. What the client
 * writes between startMsg and endMsg goes whole to the server, or to written_ if there is none;
 * what the server answers is framed and fed to source_, where readClient takes it apart. The
 * reading state is kept when bytes run out, so a later call goes on inside the same frame.
 */
#include "FopsPipe.h"

#include "rdr/Exceptions.h"

namespace fopstest {

namespace {

rdr::TrickleOptions options(size_t piece) {
  rdr::TrickleOptions o;
  o.chunk = static_cast<int32_t>(piece);
  o.blockBeforeRefill = true;
  o.blockAtEnd = true;
  return o;
}

}  // namespace

std::string frame(const std::string& message) {
  return WireWriter().u32(static_cast<uint32_t>(message.size())).raw(message).bytes();
}

FopsPipe::FopsPipe(FopsTestServer* server, size_t piece)
    : server_(server), source_(std::string(), options(piece)) {}

void FopsPipe::setPiece(size_t piece) { source_.setChunk(static_cast<int32_t>(piece)); }

rdr::OutStream& FopsPipe::startMsg(const char* name) {
  out_.clear();
  out_.writeString8(name);
  return out_;
}

void FopsPipe::endMsg() {
  messagesWritten_++;
  std::string message(reinterpret_cast<const char*>(out_.data()), out_.length());
  if (server_)
    server_->receive(message);
  else
    written_.push_back(message);
}

void FopsPipe::deliver(const std::string& message) { source_.feed(frame(message)); }

void FopsPipe::deliverRaw(const std::string& bytes) { source_.feed(bytes); }

void FopsPipe::readClient() {
  for (;;) {
    if (state_ == State::Header) {
      uint32_t length;
      try {
        length = source_.readU32();
      } catch (const rdr::BlockException&) {
        return;
      }
      source_.setCheckpoint();
      frame_.arm(&source_, length);
      state_ = State::Body;
    } else {
      frame_.resync();
    }
    if (state_ == State::Body) {
      if (!client_->processMsg(frame_)) return;
      messagesRead_++;
      state_ = State::Skip;
    }
    while (frame_.remaining() > 0) {
      if (frame_.nUnread() == 0 && !frame_.check(false, 1)) return;
      int32_t n = frame_.nUnread();
      // The stream may already show bytes of the next frame, so the skip is cut at this frame's
      // end.
      if (static_cast<uint32_t>(n) > frame_.remaining())
        n = static_cast<int32_t>(frame_.remaining());
      frame_.consume(n);
      frame_.setCheckpoint();
    }
    frame_.setCheckpoint();
    state_ = State::Header;
  }
}

void FopsPipe::drain() {
  do {
    readClient();
  } while (source_.remaining() > 0);
}

void FopsPipe::run() {
  for (;;) {
    if (server_)
      for (const std::string& m : server_->take()) deliver(m);
    readClient();
    // Reading may have made the client write, and the server's replies to that are fetched only in
    // the next round.
    if (source_.remaining() == 0 && !(server_ && server_->hasOutgoing())) return;
  }
}

}  // namespace fopstest
