// "-agentLink <fd>": the server's end of the channel "Server" to a session
// agent on an inherited socket. It checks the agent's greeting, starts the
// desktop, maps the screen from "setPixelBuffer" with its own mmap code,
// sends the script's input and update requests, and records what it sees
// (README.md).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Roles.h"
#include "io/FdIo.h"
#include "io/FdTransfer.h"
#include "io/MsgIpc.h"
#include "os/LaunchProcess.h"
#include "os/NamedPipe.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"

namespace qtmserverdouble {

namespace {

constexpr const char* kRole = "agentLink";
// The identifier the agent sends in "init" (docs/protocol/agent-link.md).
constexpr uint32_t kLinkId = 0x51544d41;

struct Message {
  std::string name;
  std::string payload;
};

// Big-endian fields out of a recorded payload; a short payload throws.
class Fields {
 public:
  explicit Fields(std::string s) : s_(std::move(s)) {}
  uint32_t u32() {
    need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = (v << 8) | uint8_t(s_[pos_++]);
    return v;
  }
  int32_t s32() { return int32_t(u32()); }
  std::string str8() { return bytes(u8()); }
  uint16_t u16() {
    need(2);
    uint16_t v = uint16_t((uint8_t(s_[pos_]) << 8) | uint8_t(s_[pos_ + 1]));
    pos_ += 2;
    return v;
  }
  uint8_t u8() {
    need(1);
    return uint8_t(s_[pos_++]);
  }
  std::string bytes(size_t n) {
    need(n);
    std::string out = s_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  // A region: its number of boxes and bounding box as "n x1,y1,x2,y2".
  std::string region() {
    uint16_t n = u16();
    std::string box = std::to_string(u16()) + "," + std::to_string(u16()) + "," +
                      std::to_string(u16()) + "," + std::to_string(u16());
    if (n >= 2) bytes(size_t(n) * 8);
    return std::to_string(n) + " " + box;
  }

 private:
  void need(size_t n) {
    if (s_.size() - pos_ < n) throw plat::Exception("agentLink: short message");
  }
  std::string s_;
  size_t pos_ = 0;
};

// The screen as the agent described it, mapped read-only.
struct Screen {
  ~Screen() { unmap(); }
  void unmap() {
    if (base) munmap(base, length);
    base = nullptr;
  }
  uint8_t* base = nullptr;
  size_t length = 0;
  const uint8_t* pixels = nullptr;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t stride = 0;
  int bpp = 0;
};

class Link : public io::MsgIpc::Callback, public io::MsgIpc::Reader {
 public:
  Link(Double& d, io::Io* io) : d_(d), ipc_(this, "Server", true) {
    ipc_.allowMsgSize(4 << 20);
    setChannel(&ipc_);
    ipc_.addReader(nullptr, this);
    ipc_.ioAccept(io);
  }
  ~Link() override { ipc_.removeReader(this); }

  void msgIpcShutdown(io::MsgIpc*) override {}
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    Message m{name, {}};
    while (!in.atEnd()) m.payload.push_back(char(in.readU8()));
    if (m.name == "setPixelBuffer") mapScreen(m.payload);
    if (m.name == "setCursorImage") recordCursor(m.payload);
    if (m.name == "setCursorPos") {
      Fields f(m.payload);
      int32_t x = f.s32();
      d_.record({kRole, "cursorPos", std::to_string(x) + "," + std::to_string(f.s32())});
    }
    if (m.name == "localInput") d_.record({kRole, "localInput"});
    if (m.name == "monitorsUpdated") recordMonitors(m.payload);
    if (m.name == "logMsg" || m.name == "badMsg") d_.record({kRole, m.name});
    if (m.name == "logMsg") {
      Fields f(m.payload);
      f.u32();
      std::string source = f.str8();
      uint32_t n = f.u32();
      d_.record({kRole, "log", source, f.bytes(n)});
    }
    recordSessionMsg(m);
    if (recordAudioMsg(m)) m.payload.clear();  // kept in the file, not in the queue
    queue_.push_back(std::move(m));
    return true;
  }

  // Reads and records what arrives until the test makes that file in the
  // double's folder (60 s at most).
  void listenUntil(const std::string& file) {
    const std::string path = d_.dir() + "/" + file;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const int fd = static_cast<io::FdIo*>(ipc_.io())->fd();
    while (::access(path.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > deadline)
        throw plat::Exception("agentLink: the test never made its file");
      rdr::InStream* buffered = ipc_.in().underlying();
      struct pollfd p = {fd, POLLIN, 0};
      if ((buffered && buffered->nUnread() > 0) || ::poll(&p, 1, 20) > 0) ipc_.readMessage(nullptr);
    }
  }

  // Reads until a message of that name arrives; answers it. The script's
  // "waitSeconds" (60) bounds the wait: an agent that stops talking ends
  // the role with an error that names the message.
  Message waitFor(const std::string& name) {
    const int seconds = std::max(1, std::atoi(d_.get(kRole, "waitSeconds", "60").c_str()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const int fd = static_cast<io::FdIo*>(ipc_.io())->fd();
    for (;;) {
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->name == name) {
          Message m = std::move(*it);
          queue_.erase(it);
          return m;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        throw plat::Exception(1, "agentLink: waited %d s for %s", seconds, name.c_str());
      rdr::InStream* buffered = ipc_.in().underlying();
      struct pollfd p = {fd, POLLIN, 0};
      if ((buffered && buffered->nUnread() > 0) || ::poll(&p, 1, int(left.count())) > 0)
        ipc_.readMessage(nullptr);
    }
  }

  void send(const char* name, const std::string& payload) {
    rdr::OutStream& os = ipc_.writeMsg(name);
    os.writeBytes(payload.data(), int32_t(payload.size()));
    ipc_.endMsg();
  }
  // One message in frames of frameSize bytes, written straight to the socket.
  void sendFramed(const std::string& name, const std::string& payload, size_t frameSize) {
    std::string body = std::string(1, char(name.size())) + name + payload;
    std::string wire;
    for (size_t pos = 0; pos < body.size();) {
      size_t n = std::min(frameSize, body.size() - pos);
      bool last = pos + n == body.size();
      wire.push_back(char((last ? 0x80 : 0) | (n >> 8)));
      wire.push_back(char(n & 0xff));
      wire.append(body, pos, n);
      pos += n;
    }
    int fd = static_cast<io::FdIo*>(ipc_.io())->fd();
    for (size_t done = 0; done < wire.size();) {
      ssize_t w = ::write(fd, wire.data() + done, wire.size() - done);
      if (w <= 0) throw plat::Exception("agentLink: write failed");
      done += size_t(w);
    }
  }

  // One message written a byte at a time, each write on its own, so that
  // the agent's reader meets it cut after every byte.
  void sendBytewise(const std::string& name, const std::string& payload) {
    const std::string body = std::string(1, char(name.size())) + name + payload;
    std::string wire{char(0x80 | (body.size() >> 8)), char(body.size() & 0xff)};
    wire += body;
    int fd = static_cast<io::FdIo*>(ipc_.io())->fd();
    for (char c : wire) {
      writeAll(fd, std::string(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  const Screen& screen() const { return screen_; }
  io::MsgIpc& ipc() { return ipc_; }

  // "launchUi": args1, the descriptor's byte with the descriptor itself,
  // args2, in one framed message (docs/protocol/agent-link.md).
  void sendLaunchUi(const std::vector<std::string>& args1, int fd,
                    const std::vector<std::string>& args2) {
    auto strs = [](const std::vector<std::string>& v) {
      std::string out(1, char(v.size()));
      for (const std::string& a : v) out += be32(uint32_t(a.size())) + a;
      return out;
    };
    const std::string name = "launchUi";
    const std::string head = std::string(1, char(name.size())) + name + strs(args1);
    const std::string tail = strs(args2);
    const size_t n = head.size() + 1 + tail.size();
    if (n > 0x7fff) throw plat::Exception("agentLink: launchUi too long");
    std::string frame{char(0x80 | (n >> 8)), char(n & 0xff)};
    int sock = static_cast<io::FdIo*>(ipc_.io())->fd();
    writeAll(sock, frame + head);
    io::fdTransferOut(sock, fd);
    writeAll(sock, tail);
  }

 private:
  static std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  }
  static void writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (w <= 0) throw plat::Exception("agentLink: write failed");
      done += size_t(w);
    }
  }

  // "audioFormat <channels> <text>", "audio <frames> <timestamp>" with the
  // samples appended to audio.raw, "audioFail". With the script's
  // "audioResume" 1 each new format is answered by a resume, as a server
  // with a listening viewer does. True for an audio message.
  bool recordAudioMsg(const Message& m) {
    Fields f(m.payload);
    if (m.name == "audioCaptureFormat") {
      const uint32_t rate = f.u32();
      const int channels = f.u8();
      f.bytes(size_t(channels));
      const int bits = f.u8();
      const int coding = f.u8();
      frameBytes_ = size_t(channels) * size_t((bits + 7) / 8);
      const char* kind = coding == 2 ? "float" : coding == 1 ? "int" : "int BE";
      d_.record({kRole, "audioFormat", std::to_string(channels),
                 std::to_string(bits) + "-bit " + kind + " " + std::to_string(rate) + "Hz"});
      if (d_.get(kRole, "audioResume", "0") == "1") send("audioCapturePause", std::string(1, '\0'));
      return true;
    }
    if (m.name == "audioCaptured") {
      const uint32_t frames = f.u32();
      const uint64_t high = f.u32();
      const uint64_t timestamp = high << 32 | f.u32();
      // The block must be exactly what the announced format makes it.
      if (frameBytes_ == 0 || m.payload.size() != 12 + uint64_t(frames) * frameBytes_)
        throw plat::Exception("agentLink: audio block of the wrong size");
      d_.record({kRole, "audio", std::to_string(frames), std::to_string(timestamp)});
      // Opened for each block: the test may remove the file between parts.
      if (FILE* out = std::fopen((d_.dir() + "/audio.raw").c_str(), "ab")) {
        std::fwrite(m.payload.data() + 12, 1, m.payload.size() - 12, out);
        std::fclose(out);
      }
      return true;
    }
    if (m.name == "audioCaptureFail") {
      d_.record({kRole, "audioFail"});
      return true;
    }
    return false;
  }

  // What the agent says of the session and its clipboard and launches.
  void recordSessionMsg(const Message& m) {
    Fields f(m.payload);
    if (m.name == "onConsole" || m.name == "userSwitch") {
      d_.record({kRole, m.name, std::to_string(f.u8())});
    } else if (m.name == "sleep" || m.name == "logout") {
      d_.record({kRole, m.name});
    } else if (m.name == "serverCutText") {
      uint32_t n = f.u32();
      d_.record({kRole, "serverCutText", f.bytes(n)});
    } else if (m.name == "launchUiReply") {
      if (f.u8()) {
        d_.record({kRole, "launchUiReply", "1"});
      } else {
        std::string msg = f.str8();
        d_.record({kRole, "launchUiReply", "0", msg, f.str8()});
      }
    }
  }

  void mapScreen(const std::string& payload) {
    Fields f(payload);
    std::string pf = f.bytes(16);
    int bpp = uint8_t(pf[0]);
    int32_t x1 = f.s32(), y1 = f.s32(), x2 = f.s32(), y2 = f.s32();
    uint32_t stride = f.u32();
    uint8_t isNew = f.u8();
    d_.record({kRole, "setPixelBuffer", std::to_string(x2 - x1) + "x" + std::to_string(y2 - y1),
               std::to_string(stride), isNew ? "new" : "same"});
    // What the description promises is checked before anything is mapped.
    if (bpp != 8 && bpp != 16 && bpp != 32) throw plat::Exception("agentLink: bad pixel format");
    if (x2 < x1 || y2 < y1 || stride < uint32_t(x2 - x1))
      throw plat::Exception("agentLink: bad rectangle or stride");
    uint64_t need = uint64_t(stride) * uint32_t(y2 - y1) * uint32_t(bpp / 8);
    if (isNew) {
      if (f.u8() != 0) throw plat::Exception("agentLink: not a POSIX segment");
      uint32_t size = f.u32();
      uint32_t nameLen = f.u32();
      if (nameLen > 1024) throw plat::Exception("agentLink: name too long");
      std::string name = f.bytes(nameLen);
      uint8_t isFile = f.u8();
      uint64_t pos = uint64_t(f.u32()) << 32;
      pos |= f.u32();
      if (isFile || pos != 0) throw plat::Exception("agentLink: file mappings are not expected");
      if (size < need) throw plat::Exception("agentLink: segment smaller than the buffer");
      int fd = shm_open(name.c_str(), O_RDONLY, 0);
      if (fd < 0) throw plat::SystemException("agentLink: shm_open", errno);
      struct stat st {};
      if (fstat(fd, &st) < 0 || uint64_t(st.st_size) < size) {
        close(fd);
        throw plat::Exception("agentLink: segment smaller than described");
      }
      void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
      close(fd);
      if (p == MAP_FAILED) throw plat::SystemException("agentLink: mmap", errno);
      screen_.unmap();
      screen_.base = static_cast<uint8_t*>(p);
      screen_.length = size;
      d_.record({kRole, "mapped", std::to_string(size)});
    } else if (!screen_.base || screen_.length < need) {
      throw plat::Exception("agentLink: buffer outside the mapped segment");
    }
    screen_.pixels = screen_.base;
    screen_.x1 = x1;
    screen_.y1 = y1;
    screen_.x2 = x2;
    screen_.y2 = y2;
    screen_.stride = stride;
    screen_.bpp = bpp;
  }

  void recordCursor(const std::string& payload) {
    Fields f(payload);
    if (!f.u8()) {
      d_.record({kRole, "cursor", "none"});
      return;
    }
    f.bytes(16);
    int32_t x1 = f.s32(), y1 = f.s32(), x2 = f.s32(), y2 = f.s32();
    f.u32();
    uint32_t n = f.u32();
    f.bytes(n);
    d_.record({kRole, "cursor", std::to_string(x2 - x1) + "x" + std::to_string(y2 - y1),
               std::to_string(x1) + "," + std::to_string(y1), std::to_string(n)});
  }

  // "monitors <count> <configured> <current> <id>:<x1>,<y1>,<x2>,<y2>:<name>[:main]..."
  // with "-" for an empty index.
  void recordMonitors(const std::string& payload) {
    Fields f(payload);
    const int count = f.u8();
    std::vector<std::string> records;
    for (int i = 0; i < count; i++) {
      const bool main = f.u8() != 0;
      f.u8();
      f.u8();
      f.u8();
      f.u32();
      int32_t x1 = f.s32(), y1 = f.s32(), x2 = f.s32(), y2 = f.s32();
      std::string id = f.str8();
      std::string name = f.str8();
      f.str8();
      records.push_back(id + ":" + std::to_string(x1) + "," + std::to_string(y1) + "," +
                        std::to_string(x2) + "," + std::to_string(y2) + ":" + name +
                        (main ? ":main" : ""));
    }
    std::string configured = f.str8(), current = f.str8();
    std::vector<std::string> line{kRole, "monitors", std::to_string(count),
                                  configured.empty() ? "-" : configured,
                                  current.empty() ? "-" : current};
    line.insert(line.end(), records.begin(), records.end());
    d_.record(line);
  }

  Double& d_;
  io::MsgIpc ipc_;
  std::deque<Message> queue_;
  Screen screen_;
  size_t frameBytes_ = 0;
};

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string pixelAt(const Screen& s, int x, int y) {
  if (!s.pixels || x < s.x1 || y < s.y1 || x >= s.x2 || y >= s.y2) return "outside";
  const uint8_t* p =
      s.pixels + (uint64_t(y - s.y1) * s.stride + uint64_t(x - s.x1)) * uint32_t(s.bpp / 8);
  uint32_t v = 0;
  for (int i = s.bpp / 8 - 1; i >= 0; i--) v = (v << 8) | p[i];
  char buf[16];
  snprintf(buf, sizeof(buf), "%08x", v);
  return buf;
}

std::vector<std::string> splitTabs(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  for (size_t pos = 0;;) {
    size_t end = text.find('\t', pos);
    out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

// Reads a line (or what comes before the end) from the socket, 10 s at most.
std::string readLine(int fd, bool& eof) {
  std::string line;
  eof = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                       deadline - std::chrono::steady_clock::now())
                       .count());
    if (left <= 0) throw plat::Exception("agentLink: no line from the launched program");
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) {
      eof = true;
      return line;
    }
    if (c == '\n') return line;
    line.push_back(c);
  }
}

// "launchUi <name>": the script's "ui.<name>.1" and "ui.<name>.2" (tab-
// separated) around the descriptor, which is our socket pair's other end.
// Records the reply, the line the program writes on the descriptor and
// whether the descriptor then ends (every copy closed: the agent's too).
void launchUi(Link& link, Double& d, const std::string& name) {
  int sp[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) < 0)
    throw plat::SystemException("agentLink: socketpair", errno);
  os::Fd mine(sp[0]);
  {
    os::Fd theirs(sp[1]);
    link.sendLaunchUi(splitTabs(d.get(kRole, "ui." + name + ".1", "")), theirs.get(),
                      splitTabs(d.get(kRole, "ui." + name + ".2", "")));
  }
  link.waitFor("launchUiReply");
  if (d.get(kRole, "ui." + name + ".talk", "1") != "1") return;
  bool eof = false;
  std::string line = readLine(mine.get(), eof);
  if (eof && line.empty()) {
    d.record({kRole, "launchUi", "eof"});
    return;
  }
  d.record({kRole, "launchUi", "heard", line});
  if (!::write(mine.get(), "ping\n", 5)) throw plat::Exception("agentLink: write failed");
  line = readLine(mine.get(), eof);
  d.record({kRole, "launchUi", "heard", line});
  readLine(mine.get(), eof);
  d.record({kRole, "launchUi", eof ? "eof" : "open"});
}

// One scripted step: "pointer <x> <y> <mask> [rel]", "key <keysym> <0|1>",
// "setMonitor [text]", "wait <message>" (the oldest one of that name not yet
// waited for), "update" (a request, its update and the probes), "start",
// "stop", "cutText <text>", "setParam <name> <value>", "launchUi <name>",
// "waitFile <name>" (until the test makes that file in the double's folder),
// "audioCapture 0", "audioCapture 1 <bufferMs> <queueMs>",
// "audioCapturePause <0|1>" (either with "bytewise" last: written a byte at
// a time), "listen <name>"
// (reads and records until the test makes that file).
template <typename Update>
void runStep(Link& link, Double& d, const std::string& step, Update update) {
  std::vector<std::string> w;
  for (size_t pos = 0; pos < step.size();) {
    size_t end = step.find(' ', pos);
    if (end == std::string::npos) end = step.size();
    if (end > pos) w.push_back(step.substr(pos, end - pos));
    pos = end + 1;
  }
  if (w.empty()) throw plat::Exception("agentLink: empty step");
  d.record({kRole, "step", step});
  if (w[0] == "pointer" && w.size() >= 4) {
    link.send("pointerEvent", be32(uint32_t(std::atoi(w[1].c_str()))) +
                                  be32(uint32_t(std::atoi(w[2].c_str()))) +
                                  be32(uint32_t(std::atoi(w[3].c_str()))) +
                                  std::string(1, w.size() > 4 && w[4] == "rel" ? '\1' : '\0'));
  } else if (w[0] == "key" && w.size() == 3) {
    link.send("keyEvent", be32(uint32_t(std::strtoul(w[1].c_str(), nullptr, 0))) +
                              std::string(1, w[2] == "1" ? '\1' : '\0'));
  } else if (w[0] == "setMonitor") {
    std::string text = w.size() > 1 ? w[1] : "";
    link.send("setMonitor", std::string(1, char(text.size())) + text);
  } else if (w[0] == "wait" && w.size() == 2) {
    link.waitFor(w[1]);
  } else if (w[0] == "update") {
    update();
  } else if (w[0] == "start" || w[0] == "stop") {
    link.send(w[0].c_str(), "");
  } else if (w[0] == "cutText" && w.size() >= 2) {
    std::string text = step.substr(step.find(' ') + 1);
    link.send("clientCutText", be32(uint32_t(text.size())) + text);
  } else if (w[0] == "setParam" && w.size() == 3) {
    link.send("setParams", std::string(1, char(w[1].size())) + w[1] + be32(uint32_t(w[2].size())) +
                               w[2] + be32(10));
  } else if (w[0] == "launchUi" && w.size() == 2) {
    launchUi(link, d, w[1]);
  } else if (w[0] == "audioCapture" || w[0] == "audioCapturePause") {
    const bool bytewise = w.back() == "bytewise";
    if (bytewise) w.pop_back();
    std::string payload;
    if (w[0] == "audioCapturePause" && w.size() == 2) {
      payload = std::string(1, w[1] == "1" ? '\1' : '\0');
    } else if (w[0] == "audioCapture" && w.size() == 2 && w[1] == "0") {
      payload = std::string(1, '\0');
    } else if (w[0] == "audioCapture" && w.size() == 4 && w[1] == "1") {
      payload = std::string(1, '\1') + be32(uint32_t(std::atoi(w[2].c_str()))) +
                be32(uint32_t(std::atoi(w[3].c_str())));
    } else {
      throw plat::Exception("agentLink: bad audio step");
    }
    if (bytewise)
      link.sendBytewise(w[0], payload);
    else
      link.send(w[0].c_str(), payload);
  } else if (w[0] == "setLogLevel" && w.size() == 2) {
    link.send("setLogLevel", be32(uint32_t(std::atoi(w[1].c_str()))));
  } else if (w[0] == "listen" && w.size() == 2) {
    link.listenUntil(w[1]);
  } else if (w[0] == "waitFile" && w.size() == 2) {
    const std::string path = d.dir() + "/" + w[1];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::access(path.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > deadline)
        throw plat::Exception("agentLink: the test never made its file");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else {
    throw plat::Exception("agentLink: unknown step");
  }
}

}  // namespace

namespace {

// The agent's greeting, the desktop's start and the script's session.
void session(Link& link, Double& d) {
  Fields init(link.waitFor("init").payload);
  d.record({kRole, "init", init.u32() == kLinkId ? "ok" : "bad"});
  Fields rect(link.waitFor("initRectAndPf").payload);
  int32_t x1 = rect.s32(), y1 = rect.s32(), x2 = rect.s32(), y2 = rect.s32();
  d.record({kRole, "rect", std::to_string(x2 - x1) + "x" + std::to_string(y2 - y1)});

  link.send("start", "");
  link.waitFor("setPixelBuffer");
  // "probe.<x>,<y>": a pixel to read from the mapped screen.
  auto probe = [&](const char* when) {
    for (const auto& [point, unused] : d.withPrefix(kRole, "probe.")) {
      int x = std::atoi(point.c_str());
      int y = std::atoi(point.substr(point.find(',') + 1).c_str());
      d.record({kRole, "pixel", when, point, pixelAt(link.screen(), x, y)});
    }
  };
  probe("start");

  auto update = [&] {
    link.send("fbUpdateRequest", "");
    Fields u(link.waitFor("fbUpdate").payload);
    std::string copied = u.region();
    int32_t dx = u.s32(), dy = u.s32();
    std::string changed = u.region();
    d.record({kRole, "fbUpdate", copied, std::to_string(dx) + "," + std::to_string(dy), changed});
    probe("update");
  };

  // "step.<n>" from 1 up: a scripted session in place of the fixed one.
  if (!d.get(kRole, "step.1", "").empty()) {
    for (int n = 1;; n++) {
      std::string step = d.get(kRole, "step." + std::to_string(n), "");
      if (step.empty()) break;
      runStep(link, d, step, update);
    }
    link.send("stop", "");
    return;
  }

  link.send("pointerEvent", be32(12) + be32(34) + be32(1) + std::string(1, '\0'));
  link.send("keyEvent", be32(0x61) + std::string(1, '\1'));
  std::string text = d.get(kRole, "cutText", "");
  if (!text.empty()) link.sendFramed("clientCutText", be32(uint32_t(text.size())) + text, 3);
  link.send("noSuchMessage", "");
  link.waitFor("badMsg");

  int updates = std::atoi(d.get(kRole, "updates", "3").c_str());
  for (int i = 0; i < updates; i++) update();
  if (d.get(kRole, "resize", "0") == "1") {
    link.send("keyEvent", be32(0xffc9) + std::string(1, '\1'));  // F12 asks the fake to resize
    link.waitFor("setPixelBuffer");
    probe("resized");
  }
  link.send("stop", "");
}

// "user": the agent started as "qtmagent user" over a socket pair (the
// script's "agent", then "agentArgs", tab-separated). Answers the link.
io::Io* launchAgent(Double& d, std::unique_ptr<os::LaunchProcess>& agent) {
  os::LaunchProcess::Params params;
  params.args.emplace_back(d.get(kRole, "agent", "").c_str());
  params.args.emplace_back("user");
  params.args.emplace_back("0");
  for (const std::string& a : splitTabs(d.get(kRole, "agentArgs", "")))
    params.args.emplace_back(a.c_str());
  agent = std::make_unique<os::LaunchProcess>(params);
  io::IoHandle io = agent->launchWithSocketPair({0, 1});
  d.record({kRole, "agentPid", std::to_string(agent->pid())});
  return io.release();
}

// "service": the agent's pipe (the script's "pipe"); "onConsole" is read
// and "activate" sent.
std::unique_ptr<Link> connectService(Double& d) {
  auto link =
      std::make_unique<Link>(d, new os::UnixIo(d.get(kRole, "pipe", "").c_str(), -1, false));
  link->waitFor("onConsole");
  link->send("activate", "");
  return link;
}

}  // namespace

int runAgentLink(Double& d, os::ArgCursor& args) {
  std::unique_ptr<os::LaunchProcess> agent;
  int rc = 0;
  try {
    const std::string how = args.current() ? args.current() : "";
    if (how.empty()) throw plat::Exception("agentLink: no descriptor");
    if (how == "service") {
      // "sessions": how many times the server comes and activates the agent.
      const int sessions = std::atoi(d.get(kRole, "sessions", "1").c_str());
      for (int i = 0; i < sessions; i++) {
        std::unique_ptr<Link> link = connectService(d);
        session(*link, d);
      }
    } else {
      io::Io* io =
          how == "user" ? launchAgent(d, agent) : new io::FdIo(std::atoi(how.c_str()), true);
      Link link(d, io);
      session(link, d);
    }
  } catch (plat::Exception& e) {
    d.record({kRole, "error", e.msg()});
    rc = 1;
  }
  if (agent) {
    // The link is closed: a user-mode agent ends with it.
    int status = -1;
    bool ended = false;
    try {
      ended = agent->wait(&status, 10000);
    } catch (plat::Exception& e) {
      d.record({kRole, "error", e.msg()});
    }
    d.record({kRole, "agentExit", ended ? std::to_string(status) : "running"});
    if (!ended) {
      ::kill(agent->pid(), SIGKILL);
      agent->setDetachLevel(1);
    }
  }
  if (rc == 0) d.record({kRole, "end"});
  return rc;
}

}  // namespace qtmserverdouble
