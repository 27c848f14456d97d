#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FopsTestServer.h"
#include "TrickleInStream.h"
#include "fops/FopsProto.h"
#include "rdr/MemOutStream.h"
#include "rdr/TruncatingInStream.h"

namespace fopstest {

// Joins a protocol object (the client) to the server double in memory. The
// client's messages reach the server whole; the server's messages reach the
// client framed (a u32 length, then the message) through a stream that
// hands out `piece` bytes per refill and reports would-block before each,
// so every message arrives split. The carrier skips what the client leaves
// unread of a message (an ignored name).
class FopsPipe : public fops::FopsProto::Writer {
 public:
  // Without a server, the client's messages are only kept (written()).
  explicit FopsPipe(FopsTestServer* server, size_t piece = 1);

  void attach(fops::FopsProto* client) { client_ = client; }
  void setPiece(size_t piece);

  rdr::OutStream& startMsg(const char* name) override;
  void endMsg() override;

  // Carries messages both ways until neither side has anything left. Errors
  // of the client's reading reach the caller.
  void run();
  // Queues a server-to-client message (framed here), without reading it.
  void deliver(const std::string& message);
  // Queues raw bytes for the client: frames, or parts of frames.
  void deliverRaw(const std::string& bytes);
  // Lets the client read what has arrived, until it needs more.
  void readClient();
  // Reads until everything delivered so far has been offered to the client.
  void drain();
  // The client's messages, whole, oldest first.
  const std::vector<std::string>& written() const { return written_; }
  void clearWritten() { written_.clear(); }

  // No message is partly read.
  bool betweenMessages() const { return state_ == State::Header; }
  int messagesRead() const { return messagesRead_; }
  int messagesWritten() const { return messagesWritten_; }

 private:
  enum class State { Header, Body, Skip };

  FopsTestServer* server_;
  std::vector<std::string> written_;
  fops::FopsProto* client_ = nullptr;
  rdr::MemOutStream out_;
  rdr::TrickleInStream source_;
  rdr::TruncatingInStream frame_;
  State state_ = State::Header;
  int messagesRead_ = 0;
  int messagesWritten_ = 0;
};

// A message framed as the pipe carries it to the client.
std::string frame(const std::string& message);

}  // namespace fopstest
