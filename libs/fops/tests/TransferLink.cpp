#include "TransferLink.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "WireBytes.h"
#include "fops/Wire.h"
#include "rdr/MemInStream.h"

namespace fopstest {

std::string pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

fops::DirEntry entryOf(uint64_t size) {
  fops::DirEntry e("file.bin", 0);
  e.size = size;
  return e;
}

bool MemFileWriter::failCommit = false;

// Counts the bytes and checks that all but the last are zero.
class MemFileWriter::CheckingStream : public rdr::OutStream {
 public:
  CheckingStream(Outcome& outcome, uint64_t size, char last)
      : outcome_(outcome), size_(size), last_(last) {
    ptr_ = buf_;
    end_ = buf_ + sizeof buf_;
  }
  int32_t length() const override { return 0; }
  int32_t space() override { return INT32_MAX; }
  void flush() override {
    static const uint8_t zeros[sizeof buf_] = {};
    size_t n = static_cast<size_t>(ptr_ - buf_);
    bool holdsLast = n > 0 && count_ + n == size_;
    size_t plain = holdsLast ? n - 1 : n;
    if (std::memcmp(buf_, zeros, plain) != 0 ||
        (holdsLast && static_cast<char>(buf_[plain]) != last_))
      if (outcome_.bytes.empty()) outcome_.bytes = "wrong byte after " + std::to_string(count_);
    count_ += n;
    ptr_ = buf_;
  }
  uint64_t count() const { return count_; }

 protected:
  int32_t overrun(int32_t, int32_t nItems) override {
    flush();
    return nItems < static_cast<int32_t>(sizeof buf_) ? nItems : static_cast<int32_t>(sizeof buf_);
  }

 private:
  Outcome& outcome_;
  uint64_t size_;
  char last_;
  uint64_t count_ = 0;
  uint8_t buf_[65536];
};

namespace {

class StringOutStream : public rdr::OutStream {
 public:
  explicit StringOutStream(std::string& s) : s_(s) {
    ptr_ = buf_;
    end_ = buf_ + sizeof buf_;
  }
  int32_t length() const override { return static_cast<int32_t>(s_.size()); }
  int32_t space() override { return INT32_MAX; }
  void flush() override {
    s_.append(reinterpret_cast<char*>(buf_), static_cast<size_t>(ptr_ - buf_));
    ptr_ = buf_;
  }

 protected:
  int32_t overrun(int32_t, int32_t nItems) override {
    flush();
    return nItems < static_cast<int32_t>(sizeof buf_) ? nItems : static_cast<int32_t>(sizeof buf_);
  }

 private:
  std::string& s_;
  uint8_t buf_[4096];
};

}  // namespace

MemFileWriter::MemFileWriter(const fops::DirEntry& entry, std::shared_ptr<Outcome> outcome,
                             bool keep, char last)
    : fops::FileWriter(entry), outcome_(std::move(outcome)), keep_(keep) {
  if (keep)
    stream_ = std::make_unique<StringOutStream>(outcome_->bytes);
  else
    stream_ = std::make_unique<CheckingStream>(*outcome_, entry.size, last);
}

MemFileWriter::~MemFileWriter() {
  if (!outcome_->committed) outcome_->discarded = true;
}

rdr::OutStream& MemFileWriter::stream() { return *stream_; }

void MemFileWriter::commit() {
  if (failCommit) throw plat::Exception("commit failed");
  stream_->flush();
  if (!keep_) {
    auto& s = static_cast<CheckingStream&>(*stream_);
    if (s.count() != entry_.size && outcome_->bytes.empty()) outcome_->bytes = "short";
  }
  outcome_->committed = true;
}

namespace {

// The link's messages cross in no time: no round trip is ever measured, so
// the receiver keeps its first window whatever the machine's speed.
int64_t frozenClock() { return 1; }

}  // namespace

TransferEnd::TransferEnd(fops::FopsProto::Writer* writer)
    : proto(writer, this), sender(proto, this), receiver(proto, this, frozenClock) {}

void TransferEnd::progress(fops::TransferId id, uint64_t pos, uint64_t) {
  position[id] = pos;
  if (onProgress) onProgress(id, pos);
}

void TransferEnd::finished(fops::TransferId id, int state, const plat::Exception& error) {
  finishedLines.push_back("finished " + std::string(fops::IdText(id).c_str()) + " " +
                          std::to_string(state) + " " + fops::ResultText(error).c_str());
}

// Whole messages, kept until carried.
class TransferLink::Queue : public fops::FopsProto::Writer {
 public:
  rdr::OutStream& startMsg(const char* name) override {
    out.clear();
    out.writeString8(name);
    return out;
  }
  void endMsg() override {
    messages.emplace_back(reinterpret_cast<const char*>(out.data()), out.length());
  }
  rdr::MemOutStream out;
  std::vector<std::string> messages;
};

TransferLink::TransferLink(size_t piece, bool logChunks) : piece_(piece), logChunks_(logChunks) {
  if (piece == 0) {
    qa_ = std::make_unique<Queue>();
    qb_ = std::make_unique<Queue>();
    a_ = std::make_unique<TransferEnd>(qa_.get());
    b_ = std::make_unique<TransferEnd>(qb_.get());
  } else {
    pa_ = std::make_unique<FopsPipe>(nullptr, piece);
    pb_ = std::make_unique<FopsPipe>(nullptr, piece);
    a_ = std::make_unique<TransferEnd>(pa_.get());
    b_ = std::make_unique<TransferEnd>(pb_.get());
    pa_->attach(&a_->proto);
    pb_->attach(&b_->proto);
  }
}

TransferLink::~TransferLink() = default;

void TransferLink::record(char side, const std::string& m) {
  WireReader r(m);
  std::string name = r.shortStr();
  std::string line = std::string(1, side) + " " + name;
  if (name == "DataChunk" && !logChunks_) return;
  line += " " + std::string(fops::IdText(r.id()).c_str());
  if (name == "DataReq") {
    line += " " + std::to_string(r.u64());
  } else if (name == "DataChunk") {
    uint64_t position = r.u64();
    line += " " + std::to_string(position) + " " + std::to_string(r.u32());
  } else if (name != "Complete") {
    std::string message = r.shortStr(), type = r.shortStr();
    line += " [" + type + "] " + message;
  }
  log.push_back(line);
}

std::vector<std::string> TransferLink::requests() const {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.find(" DataChunk ") == std::string::npos) out.push_back(l);
  return out;
}

bool TransferLink::carry(char side, std::vector<std::string>& from) {
  if (from.empty()) return false;
  std::vector<std::string> messages;
  messages.swap(from);
  TransferEnd& to = side == 'a' ? *b_ : *a_;
  for (const std::string& m : messages) {
    record(side, m);
    if (piece_ == 0) {
      rdr::MemInStream in(m.data(), static_cast<int32_t>(m.size()));
      if (!to.proto.processMsg(in) || in.nUnread() != 0)
        throw std::runtime_error("message not read whole");
    } else {
      (side == 'a' ? pb_ : pa_)->deliver(m);
    }
  }
  return true;
}

void TransferLink::run() {
  for (;;) {
    bool moved;
    if (piece_ == 0) {
      moved = carry('a', qa_->messages);
      moved = carry('b', qb_->messages) || moved;
    } else {
      std::vector<std::string> wa = pa_->written(), wb = pb_->written();
      pa_->clearWritten();
      pb_->clearWritten();
      moved = carry('a', wa);
      moved = carry('b', wb) || moved;
      pa_->drain();
      pb_->drain();
    }
    // Each side's output was carried: their senders go on.
    moved = a_->sender.writeReady() || moved;
    moved = b_->sender.writeReady() || moved;
    if (!moved) return;
  }
}

}  // namespace fopstest
