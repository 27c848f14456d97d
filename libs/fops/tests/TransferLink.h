#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FopsPipe.h"
#include "fops/FileReceiver.h"
#include "fops/FileSender.h"
#include "fops/FopsProto.h"
#include "rdr/MemOutStream.h"

namespace fopstest {

// A protocol object that reads only the five data messages.
class DataOnlyProto : public fops::FopsProto {
 public:
  using FopsProto::FopsProto;

 protected:
  bool selectReader(const char*) override { return readDataMsg(); }
};

// A writer that keeps the file's bytes in memory (or only counts them).
class MemFileWriter : public fops::FileWriter {
 public:
  struct Outcome {
    bool committed = false;
    bool discarded = false;
    std::string bytes;
  };
  // With keep false the bytes are only counted and checked to be zero but
  // the last, which must be `last`.
  MemFileWriter(const fops::DirEntry& entry, std::shared_ptr<Outcome> outcome, bool keep = true,
                char last = 0);
  ~MemFileWriter() override;
  rdr::OutStream& stream() override;
  void commit() override;

  // Makes every commit fail.
  static bool failCommit;

 private:
  class CheckingStream;
  std::shared_ptr<Outcome> outcome_;
  std::unique_ptr<rdr::OutStream> stream_;
  bool keep_;
};

// One end: a protocol object with a sender and a receiver, recording what
// their owner hears ("finished 1.0 0 ok", "finished 1.0 2 [ProtocolError] ...").
class TransferEnd : public fops::FopsProto::Callback, public fops::FileCallback {
 public:
  explicit TransferEnd(fops::FopsProto::Writer* writer);

  DataOnlyProto proto;
  fops::FileSender sender;
  fops::FileReceiver receiver;
  std::vector<std::string> finishedLines;
  std::map<fops::TransferId, uint64_t> position;  // last progress position
  // Called after each progress report.
  std::function<void(fops::TransferId, uint64_t)> onProgress;

  fops::DataSender& dataSender() override { return sender; }
  fops::DataReceiver& dataReceiver() override { return receiver; }
  void progress(fops::TransferId id, uint64_t position, uint64_t delta) override;
  void finished(fops::TransferId id, int state, const plat::Exception& error) override;
};

// Two ends joined both ways. With piece 0 messages travel whole; otherwise
// through FopsPipe, which hands each side `piece` bytes at a time (memory
// grows with all that passed: for small transfers only). Every message is
// logged by its sender ("a DataReq 1.0 1048576", "b DataChunk 1.0 0 65536",
// "a Complete 1.0", "b CancelBySender 1.0 [type] message").
class TransferLink {
 public:
  explicit TransferLink(size_t piece = 0, bool logChunks = true);
  ~TransferLink();

  TransferEnd& a() { return *a_; }
  TransferEnd& b() { return *b_; }
  // Carries messages until neither side has anything to send.
  void run();
  std::vector<std::string> log;
  // The log without the chunks.
  std::vector<std::string> requests() const;

 private:
  class Queue;
  void record(char side, const std::string& message);
  bool carry(char side, std::vector<std::string>& from);

  size_t piece_;
  bool logChunks_;
  std::unique_ptr<Queue> qa_, qb_;
  std::unique_ptr<FopsPipe> pa_, pb_;
  std::unique_ptr<TransferEnd> a_, b_;
};

// Bytes of a repeatable pattern.
std::string pattern(size_t n, uint32_t seed = 12345);
// The entry of a file "file.bin" of that size.
fops::DirEntry entryOf(uint64_t size);

}  // namespace fopstest
