// A file through the sender, the receiver and the local writer over a socket
// pair (each end on its own thread, messages framed with a length), against
// the same bytes copied file to socket to file with plain reads and writes,
// and against cp; the same transfer over a long link (50 ms round trip,
// 1 Gbit/s each way, relayed in this process), against the same bytes
// written through that link; and the heap allocations made per chunk,
// counted by a replaced operator new. Files live on tmpfs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "CountingNew.h"
#include "Sanitized.h"
#include "fops/FileReceiver.h"
#include "fops/FileSender.h"
#include "fops/FopsProto.h"
#include "fops/LocalFileWriter.h"
#include "plat/File.h"
#include "rdr/FdInStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

constexpr int kScale = qtmbench::kSanitized ? 64 : 1;
constexpr int64_t kFileSize = (int64_t(256) << 20) / kScale;
constexpr int kBlock = 1 << 20;
// The long link: what a remote-access viewer meets across a continent.
constexpr int64_t kOneWayNs = 25000000;
constexpr double kLinkRate = 125e6;

// A folder on tmpfs with the source file, removed at exit.
struct Folder {
  std::string path;
  std::string source;
  Folder() {
    char t[] = "/dev/shm/qtm-fops-bench-XXXXXX";
    if (!mkdtemp(t)) std::abort();
    path = t;
    source = path + "/source.bin";
    int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::string block(kBlock, '\0');
    for (int i = 0; i < kBlock; i++) block[i] = static_cast<char>(i * 131 + (i >> 9));
    for (int64_t done = 0; done < kFileSize; done += kBlock)
      if (write(fd, block.data(), block.size()) != kBlock) std::abort();
    close(fd);
  }
  ~Folder() { plat::rmDirNoThrow(path.c_str(), true); }
  std::string fresh(const char* name) {
    std::string dir = path + "/" + name;
    plat::rmDirNoThrow(dir.c_str(), true);
    mkdir(dir.c_str(), 0700);
    return dir;
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool readFull(int fd, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void writeFull(int fd, iovec* iov, int count) {
  while (count > 0) {
    ssize_t w = writev(fd, iov, count);
    if (w < 0) std::abort();
    while (count > 0 && static_cast<size_t>(w) >= iov->iov_len) {
      w -= static_cast<ssize_t>(iov->iov_len);
      iov++;
      count--;
    }
    if (count > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + w;
      iov->iov_len -= static_cast<size_t>(w);
    }
  }
}

class DataProto : public fops::FopsProto {
 public:
  using FopsProto::FopsProto;

 protected:
  bool selectReader(const char*) override { return readDataMsg(); }
};

// One end on a socket: frames are a u32 length, then the message.
class End : public fops::FopsProto::Writer, public fops::FopsProto::Callback {
 public:
  explicit End(int fd) : fd_(fd), buf_(new uint8_t[kBlock + 4096]) {}

  rdr::OutStream& startMsg(const char* name) override {
    out_.clear();
    out_.writeString8(name);
    return out_;
  }
  void endMsg() override {
    uint32_t n = static_cast<uint32_t>(out_.length());
    iovec iov[2] = {{&n, 4}, {const_cast<uint8_t*>(out_.data()), n}};
    writeFull(fd_, iov, 2);
  }
  // Reads and handles one message; false at the end of the input.
  bool readOne(fops::FopsProto& proto) {
    uint32_t n;
    if (!readFull(fd_, &n, 4)) return false;
    if (n > kBlock + 4096 || !readFull(fd_, buf_.get(), n)) return false;
    rdr::MemInStream in(buf_.get(), static_cast<int32_t>(n));
    proto.processMsg(in);
    return true;
  }

  fops::DataSender* sender = nullptr;
  fops::DataReceiver* receiver = nullptr;
  fops::DataSender& dataSender() override { return *sender; }
  fops::DataReceiver& dataReceiver() override { return *receiver; }

 private:
  int fd_;
  rdr::MemOutStream out_{kBlock + 4096};
  std::unique_ptr<uint8_t[]> buf_;
};

struct Result {
  long long chunks = 0;
  long long allocations = 0;
  bool ok = false;
};

class Counter : public fops::FileCallback {
 public:
  void progress(fops::TransferId, uint64_t, uint64_t) override { chunks++; }
  void finished(fops::TransferId, int state, const plat::Exception&) override {
    done = true;
    ok = state == kComplete;
  }
  long long chunks = 0;
  bool done = false, ok = false;
};

// A long link between two descriptors, owned: each way, bytes read from one
// are held until they would have crossed (one after another at kLinkRate,
// then kOneWayNs) and then written to the other. The end of input crosses
// too, as a shutdown of the other's writing side.
class LongLink {
 public:
  LongLink(int a, int b) : a_(a), b_(b), ab_(a, b), ba_(b, a) {}
  ~LongLink() {
    ab_.join();
    ba_.join();
    close(a_);
    close(b_);
  }

 private:
  struct Packet {
    int64_t due;
    std::vector<uint8_t> bytes;
  };
  class Way {
   public:
    Way(int from, int to) : from_(from), to_(to) {
      reader_ = std::thread([this] { read(); });
      writer_ = std::thread([this] { write(); });
    }
    void join() {
      reader_.join();
      writer_.join();
    }

   private:
    // Bytes the link holds at most, as a router's queue does.
    static constexpr size_t kQueue = size_t(64) << 20;
    void read() {
      int64_t linkFree = 0;
      for (;;) {
        std::vector<uint8_t> bytes(65536);
        ssize_t n = ::read(from_, bytes.data(), bytes.size());
        std::unique_lock<std::mutex> lock(mutex_);
        if (n <= 0) {
          ended_ = true;
          cv_.notify_all();
          return;
        }
        bytes.resize(static_cast<size_t>(n));
        linkFree = std::max(linkFree, nowNs()) +
                   static_cast<int64_t>(static_cast<double>(n) * 1e9 / kLinkRate);
        queued_ += bytes.size();
        queue_.push_back(Packet{linkFree + kOneWayNs, std::move(bytes)});
        cv_.notify_all();
        cv_.wait(lock, [this] { return queued_ < kQueue || broken_; });
        if (broken_) return;
      }
    }
    void write() {
      for (;;) {
        Packet p;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          cv_.wait(lock, [this] { return !queue_.empty() || ended_; });
          if (queue_.empty()) break;
          p = std::move(queue_.front());
          queue_.pop_front();
          queued_ -= p.bytes.size();
          cv_.notify_all();
        }
        int64_t wait = p.due - nowNs();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        size_t done = 0;
        while (done < p.bytes.size()) {
          ssize_t w = send(to_, p.bytes.data() + done, p.bytes.size() - done, MSG_NOSIGNAL);
          if (w <= 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            broken_ = true;
            cv_.notify_all();
            // The reader ends at its input's end; drain until then.
            shutdown(from_, SHUT_RD);
            return;
          }
          done += static_cast<size_t>(w);
        }
      }
      shutdown(to_, SHUT_WR);
    }

    int from_, to_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Packet> queue_;
    size_t queued_ = 0;
    bool ended_ = false, broken_ = false;
    std::thread reader_, writer_;
  };

  int a_, b_;
  Way ab_, ba_;
};

// Two connected stream sockets.
std::pair<int, int> socketPair() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  return {sv[0], sv[1]};
}

// One file through both ends, straight or over a long link; the allocations
// counted are those made while the bytes moved. The sender answers a request
// a turn at a time, taking the next turn when the receiver's messages leave
// it idle, as its carrier does when its output drains.
Result transfer(const std::string& source, int64_t size, bool longLink) {
  auto [senderFd, receiverFd] = socketPair();
  std::unique_ptr<LongLink> link;
  if (longLink) {
    auto [far, near] = socketPair();
    link = std::make_unique<LongLink>(receiverFd, far);
    receiverFd = near;
  }
  std::string into = folder().fresh("in");
  Result result;
  long long before = 0;
  std::thread senderThread([&, fd = senderFd] {
    End end(fd);
    DataProto proto(&end, &end);
    Counter counter;
    fops::FileSender sender(proto, &counter);
    end.sender = &sender;
    end.receiver = nullptr;
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    sender.addFile(1, "f", static_cast<uint64_t>(size),
                   std::make_unique<rdr::FdInStreamOwn>(in, kBlock));
    while (!counter.done) {
      pollfd p{fd, POLLIN, 0};
      if (sender.pending() && poll(&p, 1, 0) == 0) {
        sender.writeReady();
        continue;
      }
      if (!end.readOne(proto)) break;
    }
  });
  {
    End end(receiverFd);
    DataProto proto(&end, &end);
    Counter counter;
    fops::FileReceiver receiver(proto, &counter);
    end.receiver = &receiver;
    fops::DirEntry entry("f", 0);
    entry.size = static_cast<uint64_t>(size);
    receiver.addFile(1, std::make_unique<fops::LocalFileWriter>(
                            entry, into.c_str(), fops::LocalFileWriter::kViewerOptions));
    before = static_cast<long long>(qtmbench::allocationCount());
    while (!counter.done && end.readOne(proto)) {
    }
    result.allocations = static_cast<long long>(qtmbench::allocationCount()) - before;
    result.chunks = counter.chunks;
    result.ok = counter.ok;
  }
  senderThread.join();
  close(senderFd);
  close(receiverFd);
  return result;
}

void BM_FopsTransfer(benchmark::State& state) {
  Folder& f = folder();
  Result r;
  for (auto _ : state) {
    r = transfer(f.source, kFileSize, false);
    if (!r.ok) state.SkipWithError("transfer failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["allocs_per_chunk"] = r.chunks ? double(r.allocations) / double(r.chunks) : 0;
  std::printf("allocations per chunk: %lld in %lld chunks\n", r.allocations, r.chunks);
}
BENCHMARK(BM_FopsTransfer)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes file -> socket -> file with 1 MiB reads and writes.
void BM_RawSocketCopy(benchmark::State& state) {
  Folder& f = folder();
  std::unique_ptr<char[]> a(new char[kBlock]), b(new char[kBlock]);
  for (auto _ : state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    std::string into = f.fresh("raw") + "/f";
    std::thread writer([&] {
      int in = open(f.source.c_str(), O_RDONLY | O_CLOEXEC);
      ssize_t n;
      while ((n = read(in, a.get(), kBlock)) > 0) {
        iovec iov{a.get(), static_cast<size_t>(n)};
        writeFull(sv[0], &iov, 1);
      }
      close(in);
      shutdown(sv[0], SHUT_WR);
    });
    int out = open(into.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ssize_t n;
    while ((n = read(sv[1], b.get(), kBlock)) > 0)
      if (write(out, b.get(), static_cast<size_t>(n)) != n) std::abort();
    close(out);
    writer.join();
    close(sv[0]);
    close(sv[1]);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_RawSocketCopy)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Cp(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state) {
    std::string into = f.fresh("cp") + "/f";
    std::string command = "cp '" + f.source + "' '" + into + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Cp)->UseRealTime()->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_FopsTransfer/real_time", "BM_RawSocketCopy/real_time");
QTM_BENCH_RATIO("BM_FopsTransfer/real_time", "BM_Cp/real_time");

// Over the long link, against the link's own rate: plain bytes written
// through it.
void BM_FopsTransferLongLink(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state) {
    Result r = transfer(f.source, kFileSize, true);
    if (!r.ok) state.SkipWithError("transfer failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_FopsTransferLongLink)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LongLinkRaw(benchmark::State& state) {
  Folder& f = folder();
  std::unique_ptr<char[]> a(new char[kBlock]), b(new char[kBlock]);
  for (auto _ : state) {
    auto [writeFd, far] = socketPair();
    auto [near, readFd] = socketPair();
    auto link = std::make_unique<LongLink>(far, near);
    std::thread writer([&, fd = writeFd] {
      int in = open(f.source.c_str(), O_RDONLY | O_CLOEXEC);
      ssize_t n;
      while ((n = read(in, a.get(), kBlock)) > 0) {
        iovec iov{a.get(), static_cast<size_t>(n)};
        writeFull(fd, &iov, 1);
      }
      close(in);
      shutdown(fd, SHUT_WR);
    });
    std::string into = f.fresh("raw") + "/f";
    int out = open(into.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ssize_t n;
    while ((n = read(readFd, b.get(), kBlock)) > 0)
      if (write(out, b.get(), static_cast<size_t>(n)) != n) std::abort();
    close(out);
    writer.join();
    close(writeFd);
    close(readFd);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_LongLinkRaw)->UseRealTime()->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_FopsTransferLongLink/real_time", "BM_LongLinkRaw/real_time");

}  // namespace
