#pragma once

#include <cstdint>

#include "fops/DataLayer.h"
#include "plat/String.h"
#include "rdr/ByteReader.h"
#include "rdr/NullOutStream.h"

namespace plat {
class IntParameter;
}
namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace fops {

// What both ends of the file-operations protocol share: writing messages
// through the carrier, reading them portion by portion from a non-blocking
// stream, and the five data messages that move a file's bytes. Its
// DataSender and DataReceiver operations send to the peer; incoming data
// messages go to the owner's local sender and receiver. One thread only.
class FopsProto : public DataSender, public DataReceiver {
 public:
  // The carrier: it writes the message name itself (as a short string) and
  // delimits messages.
  class Writer {
   public:
    virtual ~Writer();
    virtual rdr::OutStream& startMsg(const char* name) = 0;
    virtual void endMsg() = 0;
  };

  class Callback {
   public:
    virtual ~Callback();
    // Where incoming "DataReq", "CancelByReceiver" and "Complete" go.
    virtual DataSender& dataSender() = 0;
    // Where incoming "DataChunk" and "CancelBySender" go.
    virtual DataReceiver& dataReceiver() = 0;
  };

  FopsProto(Writer* writer, Callback* callback);
  ~FopsProto() override;
  FopsProto(const FopsProto&) = delete;
  FopsProto& operator=(const FopsProto&) = delete;

  void dataReq(TransferId id, uint64_t position) override;
  void cancelByReceiver(TransferId id, const plat::Exception& error) override;
  void complete(TransferId id) override;
  void dataChunk(TransferId id, uint64_t position, uint32_t length, const uint8_t* bytes) override;
  void cancelBySender(TransferId id, const plat::Exception& error) override;

  // Reads on in the carrier's input (positioned in a message, or at the
  // start of one): true when a whole message was read and handled, false
  // when the input ran out first; the carrier calls again, with the same
  // stream object, when more of the message has arrived. Errors of the peer (plat::ProtocolError
  // and others) and of the local handlers leave it unchanged.
  bool processMsg(rdr::InStream& in);

  // Set once, before the carrier is torn down: every later message is
  // dropped (with a debug line).
  void setClosing() { closing_ = true; }
  bool closing() const { return closing_; }

 protected:
  using Handler = bool (FopsProto::*)();

  // One outgoing message: opened on construction, sent by send(). When an
  // error leaves before, the message is abandoned so the next one can open.
  class OutMsg {
   public:
    OutMsg(FopsProto& proto, const char* name);
    ~OutMsg();
    OutMsg(const OutMsg&) = delete;
    OutMsg& operator=(const OutMsg&) = delete;
    rdr::OutStream& out() { return out_; }
    void send();

   private:
    FopsProto& proto_;
    rdr::OutStream& out_;
    bool sent_ = false;
  };

  rdr::OutStream& startMsg(const char* name);
  void endMsg();

  // The reader of the next portion of the current message; none: the
  // message is complete.
  void setNextHandler(Handler handler) { next_ = handler; }
  template <class Proto>
  void setNext(bool (Proto::*handler)()) {
    next_ = static_cast<Handler>(handler);
  }
  // Installs the reader of the message just named, or answers false for a
  // name this side does not read: first the side's own first message, then
  // readDataMsg(), then the side's requests or results.
  virtual bool selectReader(const char* name) = 0;
  // Installs the reader of a data message.
  bool readDataMsg();

  rdr::InStream& in() { return *in_; }
  const char* currentName() const { return name_.c_str(); }

 private:
  bool readName();
  bool readDataReq();
  bool readCancelByReceiver();
  bool readComplete();
  bool readDataChunk();
  bool readCancelBySender();

  Writer* writer_;
  Callback* callback_;
  rdr::InStream* in_ = nullptr;
  Handler next_ = nullptr;
  rdr::NullOutStream discard_;
  plat::String name_;
  bool writingMsg_ = false;
  bool closing_ = false;
  TransferId chunkId_ = 0;
  uint64_t chunkPosition_ = 0;
  rdr::ByteReader chunk_;
};

// "_FopsMaxChunkSize": a "DataChunk" must be shorter than this.
plat::IntParameter& maxChunkSizeParam();

}  // namespace fops
