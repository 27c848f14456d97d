#pragma once

#include <map>
#include <string>

#include "io/Io.h"
#include "io/Ipc.h"
#include "rdr/FramedInStream.h"
#include "rdr/FramedOutStream.h"

namespace plat {
class Exception;
}

namespace io {

// Named messages over one connection. On the wire each message is one
// framed message of format 4: a u8 name length, the name (at most 255
// bytes) and the payload its reader expects. Incoming messages go to the
// reader registered for their name; a name without one is answered with
// "badMsg", skipped, or taken as garbage that closes the connection. Runs
// non-blocking on the owner's loop or blocking through readMessage.
class MsgIpc : public IoAcceptor, private Ipc::Callback {
 public:
  class Callback {
   public:
    virtual void msgIpcShutdown(MsgIpc* channel) = 0;
    // Whether a message may be written (outgoing) or dispatched now.
    virtual bool isMsgAllowed(MsgIpc* channel, const char* name, bool outgoing);
    // A read failed; the connection ends right after.
    virtual void msgIpcError(MsgIpc* channel, const plat::Exception& e);
    // All output the connection had buffered has been written (after it
    // was held up): a writer that paced itself may go on.
    virtual void msgIpcWritable(MsgIpc* channel) {}
    virtual ~Callback();
  };

  class Reader {
   public:
    // Removes every registration of this reader from its channel.
    virtual ~Reader();
    // Reads one message's payload. True: done (unread payload is skipped);
    // false: call again, from the start of the payload, when more input has
    // arrived.
    virtual bool readMsg(const char* name, rdr::InStream& in, MsgIpc* channel) = 0;
    // The channel got or lost its connection.
    virtual void connectionChanged(MsgIpc* channel) {}
    // The channel is being destroyed.
    virtual void ipcDeleted(MsgIpc* channel);

    MsgIpc* channel() const { return channel_; }
    // Remembers the channel that the destructor unregisters from.
    void setChannel(MsgIpc* channel) { channel_ = channel; }

   protected:
    MsgIpc* channel_ = nullptr;
  };

  static constexpr const char* kBadMsg = "badMsg";

  MsgIpc(Callback* callback, const char* name, bool blocking, bool logDiscards = false);
  // Readers hear ipcDeleted; the connection is closed.
  ~MsgIpc() override;
  MsgIpc(const MsgIpc&) = delete;
  MsgIpc& operator=(const MsgIpc&) = delete;

  // Attaches a connection and starts reading from a message boundary.
  void ioAccept(Io* io) override;

  // Starts a message; write the payload on the stream and end it with
  // endMsg. Throws when the callback refuses the name or a message is open.
  rdr::FramedOutStream& writeMsg(const char* name);
  void endMsg(bool flush = true) { fout_.endMsg(flush); }
  rdr::FramedOutStream& out() { return fout_; }
  rdr::FramedInStream& in() { return fin_; }

  // A null name receives every message that has no reader of its own.
  void addReader(const char* name, Reader* reader);
  void removeReaderFor(const char* name);
  void removeReader(Reader* reader);
  Reader* readerFor(const char* name) const;

  // Blocking use: reads and handles exactly one message (expected names
  // it; "badMsg" is always accepted).
  void readMessage(const char* expectedName = nullptr);
  // Handles messages until one of that name has been handled.
  void waitForMsg(const char* name);
  // Handles messages until the input ends.
  void readUntilEnd();

  // Closes the connection and stops reading until the next ioAccept.
  void reset(bool tell);
  // Hands the connection over without ending it (after skipping the rest
  // of a message being read).
  Io* releaseIo();
  void notifyReaders();

  void setBlocking(bool blocking) { ipc_.setBlocking(blocking); }
  bool blocking() const { return ipc_.blocking(); }
  void setFlushOnClose(bool flush) { ipc_.setFlushOnClose(flush); }
  void setAnswerBadMsg(bool answer) { answerBadMsg_ = answer; }
  void setCloseOnBadName(bool close) { closeOnBadName_ = close; }
  void setCallback(Callback* callback) { callback_ = callback; }
  // Raises the largest message (name and payload) that a non-blocking
  // reader may need in the input buffer at once; the buffer grows to it
  // only as a message needs it. Without this, the input buffer's own size.
  void allowMsgSize(int32_t bytes);

  const char* name() const { return ipc_.name(); }
  Io* io() const { return ipc_.io(); }
  bool isConnected() const { return ipc_.io() != nullptr; }
  // The name of the message being, or last, read.
  const char* currentName() const { return currentName_.c_str(); }

 private:
  enum State { kNone, kStartMsg, kReadName, kDispatchMsg, kFinishMsg };
  enum Entry { kNoEntry, kNullEntry, kNamedEntry };

  void ipcReadable() override;
  void ipcShutdown() override;
  void ipcError(const plat::Exception& e) override;
  void ipcWritable() override;

  // One step of the reading state machine; false when it must wait.
  bool runStep(const bool& deleted);
  bool startMsgStep();
  bool readNameStep(const bool& deleted);
  bool dispatchStep(const bool& deleted);
  bool finishStep();
  void repoint();
  Reader* currentReader() const;
  void dropCurrentIf(bool matches);
  void closeAsGarbage();

  Ipc ipc_;
  Callback* callback_;
  rdr::InStreamV4 fin_;
  rdr::OutStreamV4 fout_;
  State state_ = kStartMsg;
  std::map<std::string, Reader*> readers_;
  Reader* nullReader_ = nullptr;
  Entry current_ = kNoEntry;
  std::string currentKey_;
  std::string expectedName_;
  bool hasExpected_ = false;
  std::string currentName_;
  bool logDiscards_;
  bool answerBadMsg_ = false;
  bool closeOnBadName_ = true;
  int32_t maxMsgSize_ = 0;
  bool* deleted_ = nullptr;
};

}  // namespace io
