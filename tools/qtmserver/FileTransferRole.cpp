// "-filetransfer <fd>": the server between a viewer's file manager and a
// real `qtmfopshelper`. The viewer's side is the inherited descriptor,
// carrying each file-operations message as a frame (u32 length, then the
// message: its name as a short string and its body); the server starts the
// helper with a launch pipe and relays every message inside "fops" on the
// channel "filetransfer", both ways, optionally in frames of `split` bytes.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Roles.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "os/LaunchProcess.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace qtmserverdouble {

namespace {

constexpr const char* kRole = "filetransfer";
constexpr int kChildFd = 3;

class Relay : public io::MsgIpc::Callback, public io::MsgIpc::Reader, public io::IoHandler {
 public:
  Relay(Double& d, io::Io* helper, int viewerFd, int split)
      : d_(d), channel_(this, kRole, false), split_(split) {
    channel_.addReader(nullptr, this);
    channel_.allowMsgSize(16 << 20);
    channel_.ioAccept(helper);
    viewer_ = new io::FdIo(viewerFd, true);
    viewer_->setHandler(this, true);
    int level = std::atoi(d.get(kRole, "logLevel", "30").c_str());
    channel_.writeMsg("setLogLevel").writeS32(level);
    channel_.endMsg(true);
  }
  ~Relay() override {
    channel_.removeReader(this);
    if (viewer_) viewer_->shutdown(false, false);
  }
  bool viewerOpen() const { return viewer_ != nullptr; }
  bool helperOpen() const { return channel_.isConnected(); }
  // The server closes the channel, as when the viewer's session ends.
  void closeHelper() { channel_.reset(false); }

 private:
  // ---- from the helper ----
  void msgIpcShutdown(io::MsgIpc*) override { d_.record({kRole, "helperClosed"}); }
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    if (std::strcmp(name, "fops") == 0) {
      // Gathered whole: the viewer's frame starts with the length.
      while (!in.atEnd()) {
        if (!in.check(false, 1)) return false;
        int32_t n = in.nUnread();
        fromHelper_.append(reinterpret_cast<const char*>(in.consume(n)), n);
        in.setCheckpoint();
      }
      if (viewer_) {
        rdr::OutStream& out = viewer_->out();
        out.writeU32(static_cast<uint32_t>(fromHelper_.size()));
        out.writeBytes(fromHelper_.data(), static_cast<int32_t>(fromHelper_.size()));
        out.flush();
      }
      fromHelper_.clear();
    } else if (std::strcmp(name, "fopsNotification") == 0) {
      d_.record({kRole, "notification", std::to_string(in.readU8())});
    } else if (std::strcmp(name, "logMsg") == 0) {
      int32_t level = in.readS32();
      plat::String source = in.readString8();
      plat::String text = in.readString(1 << 16);
      d_.record({kRole, "log", std::to_string(level), source.c_str(), text.c_str()});
    } else {
      d_.record({kRole, "unknown", name});
    }
    return true;
  }

  // ---- from the viewer ----
  void ioReadable(io::Io* io) override {
    rdr::InStream& in = io->in();
    for (;;) {
      if (left_ == 0) {
        in.setCheckpoint();
        if (!in.check(false, 4)) return;
        uint32_t length = in.readU32();
        in.setCheckpoint();
        out_ = &channel_.writeMsg("fops");
        left_ = length;
        if (left_ == 0) finishMessage();
        continue;
      }
      if (!in.check(false, 1)) return;
      int32_t n = in.nUnread();
      if (static_cast<uint32_t>(n) > left_) n = static_cast<int32_t>(left_);
      if (split_ > 0 && n > split_) n = split_;
      out_->writeBytes(in.consume(n), n);
      in.setCheckpoint();
      left_ -= static_cast<uint32_t>(n);
      // Each piece in a frame of its own.
      if (split_ > 0 && left_ > 0) out_->flush();
      if (left_ == 0) finishMessage();
    }
  }
  void finishMessage() {
    channel_.endMsg(true);
    out_ = nullptr;
    messages_++;
  }
  void ioShutdown(io::Io*) override {
    viewer_ = nullptr;
    d_.record({kRole, "viewerClosed", std::to_string(messages_)});
  }

  Double& d_;
  io::MsgIpc channel_;
  io::FdIo* viewer_ = nullptr;
  int split_;
  std::string fromHelper_;
  rdr::OutStream* out_ = nullptr;
  uint32_t left_ = 0;
  int messages_ = 0;
};

}  // namespace

int runFileTransfer(Double& d, os::ArgCursor& args) {
  try {
    const char* fdArg = args.current();
    if (!fdArg) throw plat::Exception("-filetransfer needs the viewer's descriptor");
    int viewerFd = std::atoi(fdArg);
    io::FdSelectManager loop(true);
    os::LaunchProcess::Params params;
    params.addArg(d.get(kRole, "program", d.dir() + "/qtmfopshelper").c_str());
    params.addArg(std::to_string(kChildFd).c_str());
    for (const std::string& a : splitFields(d.get(kRole, "args", "")))
      if (!a.empty()) params.addArg(a.c_str());
    params.childFds = {kChildFd};
    os::LaunchProcess child(params);
    io::IoHandle io = child.launchWithSocketPair(params.childFds);
    d.record({kRole, "launched", std::to_string(child.pid())});
    int status = -1;
    bool exited = false;
    {
      Relay relay(d, io.release(), viewerFd, std::atoi(d.get(kRole, "split", "0").c_str()));
      while (relay.viewerOpen() && relay.helperOpen()) loop.runOnce(100);
      if (relay.helperOpen()) relay.closeHelper();
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!(exited = child.wait(&status, 0)) && std::chrono::steady_clock::now() < limit)
        loop.runOnce(50);
    }
    d.record({kRole, exited ? "exit" : "running", exited ? std::to_string(status) : ""});
    d.record({kRole, "end"});
    return 0;
  } catch (plat::Exception& e) {
    d.record({kRole, "error", e.msg()});
    return 1;
  }
}

}  // namespace qtmserverdouble
