// A 50 MB print job received over loopback TCP into its temporary file (the
// file-share reader, the print download manager and its stream), against
// writing the same bytes in the same pieces to a file in the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "ft/Extension.h"
#include "plat/DString.h"
#include "plat/File.h"
#include "print/PrintConnMgr.h"
#include "rdr/FdInStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace {

constexpr uint64_t kJobSize = 50ull << 20;
// The largest piece that the 16-bit length field of a FileData PDU can hold.
constexpr uint32_t kPiece = 65535;
// Every PDU of the share carries this number, in the listing and in the file data alike.
constexpr uint32_t kSeq = 7;

// Most significant byte first: 7 becomes 00 00 00 07.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}
void put64(std::vector<uint8_t>& v, uint64_t x) {
  put32(v, static_cast<uint32_t>(x >> 32));
  put32(v, static_cast<uint32_t>(x));
}

// The viewer's requests go nowhere: the job is sent unasked.
class DropWriter : public rfb::MsgWriter {
 public:
  explicit DropWriter(rfb::Connection* conn) : rfb::MsgWriter(conn, &sink_) {}
  rdr::OutStream& writeExtensionMsg(const char*) override {
    // Each message starts from an empty buffer, so nothing adds up over a run.
    body_.clear();
    return body_;
  }
  int32_t maxExtensionMsgLength(const char*) override { return 32768; }
  rdr::OutStream& startMsg(int) override { return body_; }
  void endMsg(bool) override { body_.clear(); }

 private:
  rdr::MemOutStream sink_;
  rdr::MemOutStream body_;
};

// Stands in for a session without a socket: both getters return the one dropping writer, and
// incoming bytes are passed to the extension by the benchmark itself.
class BenchConnection : public rfb::Connection {
 public:
  BenchConnection() : rfb::Connection(nullptr), writer_(this) {}
  rfb::MsgWriter* getExtensionWriter() override { return &writer_; }
  rfb::MsgWriter* getWriter() override { return &writer_; }

 private:
  DropWriter writer_;
};

class PrintExtension : public ft::CExtension {
 public:
  const char* name() const override { return "Printing"; }
  bool isTransferAllowed(rfb::Connection*) override { return true; }
  // Without compression the pieces travel as raw bytes, so the download is comparable with the
  // plain writes of the same data.
  bool wantsCompression(rfb::Connection*) override { return false; }
};

// Takes the finished share and does nothing with it but set handed, which ends the receive loop of
// the benchmark.
class Discard : public print::CPrintConnMgrBase {
 public:
  explicit Discard(ft::Extension* ext) : print::CPrintConnMgrBase(ext, nullptr) {}
  void sharePrinter(bool, bool) override {}
  void printShare(const print::PrintShare& share) override {
    // Two entries, as listing() announces: job.ini and doc.pdf.
    if (share.entries.size() == 2) handed = true;
  }
  bool handed = false;
};

// The share's list, as the server sends it before the data.
std::vector<uint8_t> listing() {
  std::vector<uint8_t> v;
  // One entry is the name's length, the name without a terminator, the 64-bit size, then 32 zero
  // bytes for the remaining fields.
  auto entry = [&](const char* name, uint64_t size) {
    put32(v, static_cast<uint32_t>(std::strlen(name)));
    v.insert(v.end(), name, name + std::strlen(name));
    put64(v, size);
    for (int i = 0; i < 3; i++) put64(v, 0);
    put32(v, 0);
    put32(v, 0);
  };
  put32(v, ft::kShareCtrl);
  put32(v, kSeq);
  v.push_back(0);
  put32(v, 0x40);
  put32(v, ft::kShareData);
  put32(v, kSeq);
  put32(v, 2);
  // The order matters: job.ini is file 0 and doc.pdf file 1, the indexes passed to fileData()
  // below. The sizes must agree with the data sent there as well.
  entry("job.ini", 0);
  entry("doc.pdf", kJobSize);
  put32(v, ft::kShareData);
  put32(v, kSeq);
  put32(v, 0);
  return v;
}

// The document's FileData PDUs, then its end, as one block of bytes.
std::vector<uint8_t> fileData(uint32_t file, uint64_t size) {
  std::vector<uint8_t> v;
  // Each piece has a header of 14 bytes: three 32-bit fields and the 16-bit length. The spare 64
  // bytes cover the header of a shorter last piece and the closing PDU.
  v.reserve(size + size / kPiece * 14 + 64);
  uint64_t at = 0;
  uint8_t x = 1;
  while (at < size) {
    // The 52428800 bytes of the job make 800 full pieces and a last one of 800 bytes.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kPiece, size - at));
    put32(v, ft::kFileData);
    put32(v, kSeq);
    put32(v, file);
    v.push_back(static_cast<uint8_t>(n >> 8));
    v.push_back(static_cast<uint8_t>(n));
    // The step is odd, so the pattern runs through all 256 byte values before it repeats; the
    // first byte is 38.
    for (uint32_t i = 0; i < n; i++) v.push_back(x += 37);
    at += n;
  }
  // A piece of length zero marks the end of the file. For an empty file, such as job.ini here, it
  // is the only PDU.
  put32(v, ft::kFileData);
  put32(v, kSeq);
  put32(v, file);
  v.push_back(0);
  v.push_back(0);
  return v;
}

// A connected loopback TCP pair: [0] the sender, [1] the receiver.
void loopbackPair(int fds[2]) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is left at zero, so the kernel picks a free one; getsockname then puts it into addr
  // for the connect below.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("loopback listener");
  fds[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes the connection through the listen backlog, so one thread can connect
  // first and accept afterwards.
  if (::connect(fds[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("loopback connect");
  fds[1] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  // Room for a few hundred kilobytes in flight, as a session's socket has.
  const int size = 4 << 20;
  ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

void sendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // A send may take only part of the block, hence the loop. MSG_NOSIGNAL turns a closed receiver
    // into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

void BM_PrintJobDownload(benchmark::State& state) {
  // The PDUs are built once, outside the timed loop.
  const std::vector<uint8_t> list = listing();
  const std::vector<uint8_t> ini = fileData(0, 0);
  const std::vector<uint8_t> doc = fileData(1, kJobSize);
  for (auto _ : state) {
    // Each pass sets up a new connection, extension and manager, so no state of the previous job
    // carries over.
    BenchConnection conn;
    PrintExtension ext;
    Discard mgr(&ext);
    conn.enableExtension(&ext, true);
    conn.peerExtensionEnabled("Printing", true);
    // The listing and the empty job.ini come from memory; only the document crosses the socket.
    rdr::MemInStream head(list.data(), list.data() + list.size());
    while (head.nUnread() > 0) ext.processMsg(head, conn);
    conn.notifyWriteReady();
    rdr::MemInStream first(ini.data(), ini.data() + ini.size());
    while (first.nUnread() > 0) ext.processMsg(first, conn);
    // The document's request goes out before its bytes are taken.
    conn.notifyWriteReady();
    int fds[2];
    loopbackPair(fds);
    // Sending needs its own thread: the job is far larger than the socket buffers, so a sender on
    // this thread would block before anything was read.
    std::thread sender([&] {
      sendAll(fds[0], doc);
      ::shutdown(fds[0], SHUT_WR);
    });
    {
      // The inner scope ends the stream before its descriptor is closed below.
      rdr::FdInStream in(fds[1], 256 << 10);
      while (!mgr.handed) ext.processMsg(in, conn);
    }
    sender.join();
    ::close(fds[0]);
    ::close(fds[1]);
    // ext is declared after conn and so destroyed before it; it is disabled on the connection
    // while both still exist.
    conn.enableExtension(&ext, false);
  }
  // Counts the document's bytes only, without PDU headers, so the rates of the three benchmarks
  // compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJobSize));
}
BENCHMARK(BM_PrintJobDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the loopback itself: the same PDUs read and dropped.
void BM_LoopbackRead(benchmark::State& state) {
  const std::vector<uint8_t> doc = fileData(1, kJobSize);
  // The same size as the stream buffer in the download benchmark.
  std::vector<uint8_t> buf(256 << 10);
  for (auto _ : state) {
    int fds[2];
    loopbackPair(fds);
    std::thread sender([&] {
      sendAll(fds[0], doc);
      ::shutdown(fds[0], SHUT_WR);
    });
    // Ends when read returns 0, after the sender has shut down its side and all bytes are taken.
    while (::read(fds[1], buf.data(), buf.size()) > 0) {
    }
    sender.join();
    ::close(fds[0]);
    ::close(fds[1]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJobSize));
}
BENCHMARK(BM_LoopbackRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes in the same pieces by plain writes to a new file beside the
// temporary files.
void BM_PlainFileWrites(benchmark::State& state) {
  std::vector<uint8_t> bytes(kPiece);
  uint8_t x = 1;
  // The same pattern as in fileData(), so this equals the document's first piece; it is written
  // again for every later one.
  for (uint8_t& b : bytes) b = x += 37;
  // The process id keeps the files of runs at the same time apart.
  const plat::DString path("%s/tlpbench-%d", plat::tempDir(), static_cast<int>(::getpid()));
  for (auto _ : state) {
    const int fd = ::open(path.get(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    uint64_t at = 0;
    while (at < kJobSize) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, kJobSize - at));
      if (::write(fd, bytes.data(), n) != static_cast<ssize_t>(n)) break;
      at += n;
    }
    ::close(fd);
    ::unlink(path.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJobSize));
}
BENCHMARK(BM_PlainFileWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wall-clock times are compared, because the download's work is spread over two threads and the
// kernel.
QTM_BENCH_RATIO("BM_PrintJobDownload/real_time", "BM_PlainFileWrites/real_time");
QTM_BENCH_RATIO("BM_PrintJobDownload/real_time", "BM_LoopbackRead/real_time");

}  // namespace
