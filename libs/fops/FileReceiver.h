#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fops/DataLayer.h"
#include "fops/FileCallback.h"
#include "fops/ReceiveWindow.h"

namespace fops {

// Receives the files this side asked for. Flow control is ours: at most one
// window is requested beyond what has arrived, and the next is asked for
// every 512 KiB, so a request is in flight while data still comes. The
// window starts at 1 MiB and grows with the link's rate and round trip
// (ReceiveWindow), measured across the files of this receiver: the link is
// theirs in common. Each file is written through its FileWriter, committed
// at the last byte and then confirmed with "Complete". One thread only.
class FileReceiver : public DataReceiver {
 public:
  // Nanoseconds of a monotonic clock.
  using Clock = int64_t (*)();
  static int64_t steadyNow();

  FileReceiver(DataSender& remote, FileCallback* callback, Clock clock = steadyNow);
  // Drops every file silently (partial files are discarded by their writers).
  ~FileReceiver() override;
  FileReceiver(const FileReceiver&) = delete;
  FileReceiver& operator=(const FileReceiver&) = delete;

  // Starts receiving: asks for the first window, or, for an empty file,
  // commits it, sends "Complete" and reports it finished at once. An error
  // of the writer leaves nothing registered and reaches the caller.
  void addFile(TransferId id, std::unique_ptr<FileWriter> writer);
  // Gives up receiving: the peer hears "CancelByReceiver" (also for an
  // unknown id, unless onlyIfKnown); finished() is not called.
  void cancel(TransferId id, bool onlyIfKnown, const plat::Exception& error);

  bool receiving(TransferId id) const { return find(id) != nullptr; }
  size_t count() const { return files_.size(); }
  const ReceiveWindow& window() const { return window_; }

  void dataChunk(TransferId id, uint64_t position, uint32_t length, const uint8_t* bytes) override;
  void cancelBySender(TransferId id, const plat::Exception& error) override;

 private:
  struct File {
    TransferId id;
    std::unique_ptr<FileWriter> writer;
    uint64_t size;
    uint64_t received;
    uint64_t threshold;
    uint64_t requested;
    // The request being timed: sent at timedAt (0: none), answered by the
    // first byte beyond timedFrom.
    int64_t timedAt;
    uint64_t timedFrom;
  };

  File* find(TransferId id) const;
  // Removes the record (an uncommitted writer discards its file).
  void remove(TransferId id);
  void requestWindow(File& file);
  // True when the chunk completed the file.
  bool accept(File& file, uint64_t position, uint32_t length, const uint8_t* bytes);
  void finish(File& file);

  DataSender& remote_;
  FileCallback* callback_;
  Clock clock_;
  ReceiveWindow window_;
  std::vector<File> files_;
};

}  // namespace fops
