#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fops/DataLayer.h"
#include "fops/FileCallback.h"
#include "plat/String.h"

namespace rdr {
class InStream;
}

namespace fops {

// Sends the files this side serves: the peer's receiver asks for bytes up to
// a position ("DataReq") and is answered with "DataChunk" messages taken
// straight from each file's input stream. A request is answered a window
// per turn: the first at once, the rest from writeReady(), which the owner
// calls each time the carrier's output has drained, so that a peer asking
// for a whole file never holds the thread for all of it. One thread only.
class FileSender : public DataSender {
 public:
  static constexpr uint32_t kMaxChunk = 1048576;
  // Sent for one file in one turn.
  static constexpr uint64_t kTurnWindow = 1048576;

  FileSender(DataReceiver& remote, FileCallback* callback);
  // Drops every file silently; the owner reports their end.
  ~FileSender() override;
  FileSender(const FileSender&) = delete;
  FileSender& operator=(const FileSender&) = delete;

  // Nothing is sent until the receiver asks. The id must not be in use.
  void addFile(TransferId id, const char* name, uint64_t size,
               std::unique_ptr<rdr::InStream> stream);
  // Gives up sending: the peer hears "CancelBySender"; finished() is not called.
  void cancel(TransferId id, const plat::Exception& error);

  bool sending(TransferId id) const { return find(id) != nullptr; }
  size_t count() const { return files_.size(); }
  // Sends the next window of every file with bytes asked for and not yet
  // sent; true when it sent anything.
  bool writeReady();
  // Some file has bytes asked for and not yet sent.
  bool pending() const;

  void dataReq(TransferId id, uint64_t position) override;
  void cancelByReceiver(TransferId id, const plat::Exception& error) override;
  void complete(TransferId id) override;

 private:
  struct File {
    TransferId id;
    plat::String name;
    uint64_t size;
    uint64_t position;
    uint64_t requested;  // the peer's last request
    std::unique_ptr<rdr::InStream> stream;
  };

  File* find(TransferId id) const;
  // Removes the record (closing its stream).
  void remove(TransferId id);
  // A window of what the peer asked for.
  void sendSome(File& file);
  // One turn of the file: a window, then progress; false when it had
  // nothing to send.
  bool sendTurn(TransferId id);
  // Ends the file on an error: the peer and the callback hear it.
  void fail(TransferId id, const plat::Exception& e);

  DataReceiver& remote_;
  FileCallback* callback_;
  std::vector<File> files_;
};

}  // namespace fops
