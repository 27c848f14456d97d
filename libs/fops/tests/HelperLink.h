/*
 * Connects a job manager to a separate process over a socket pair and drives both from the calling
 * thread. Outgoing messages are built in one buffer and sent as frames when they end; incoming
 * bytes are gathered, cut into frames and handed to the manager's protocol. Reading, timers and
 * the manager's writing advance only inside runUntil, so a test starts work and then runs until
 * its condition holds. Outcomes are kept as lines of text in the order they came. Closing the
 * socket comes before waiting for the process.
 */
#pragma once

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ServerDouble.h"
#include "fops/JobMgr.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

extern char** environ;

namespace fopstest {

// A viewer's job manager on one end of a socket pair whose other end the
// qtmserver double's "filetransfer" role relays to the real helper, which
// serves `shared`. Messages are frames of a u32 length and the message.
// Header-only, for the tests and for the benchmarks of the run build.
class HelperLink : public fops::JobMgr::Callback,
                   public fops::JobCallback,
                   public fops::FopsProto::Writer,
                   private fops::DirActions::Callback {
 public:
  // kClosed covers both an orderly end and a read error.
  enum Outcome { kDone, kTimedOut, kClosed };

  // The settings are made before the process is spawned. A split of 0 leaves that setting unset.
  HelperLink(const std::string& helper, const std::string& shared, int split = 0) {
    dbl.set("filetransfer.program", helper);
    dbl.set("filetransfer.args", "FopsDir=" + shared);
    if (split) dbl.set("filetransfer.split", std::to_string(split));
    int sv[2];
    // Close-on-exec keeps the original descriptors out of the new process. A stray copy of this
    // side's end there would keep the connection open after close().
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      throw plat::Exception("socketpair failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate at 3 does not carry the close-on-exec flag, so it survives into the program,
    // which is told the number as its last argument.
    posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
    std::string program = dbl.program();
    char* argv[] = {program.data(), const_cast<char*>("-filetransfer"), const_cast<char*>("3"),
                    nullptr};
    int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    fd_ = sv[0];
    // posix_spawn returns its error number rather than setting errno.
    if (spawned != 0) throw plat::Exception("the double did not start");
  }
  ~HelperLink() override { close(); }
  HelperLink(const HelperLink&) = delete;
  HelperLink& operator=(const HelperLink&) = delete;

  // Where folder results go (none: dropped).
  void setDirResults(fops::DirActions::Callback* callback) { dirResults_ = callback; }

  // There is one buffer, so a message must be finished with endMsg before the next is started.
  rdr::OutStream& startMsg(const char* name) override {
    out_.clear();
    out_.writeString8(name);
    return out_;
  }
  void endMsg() override {
    uint32_t n = static_cast<uint32_t>(out_.length());
    // The length goes out highest byte first and does not count the header: 300 bytes give 0, 0,
    // 1, 44.
    uint8_t header[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    writeAll(header, 4);
    writeAll(out_.data(), n);
  }
  void serverReady() override { events.push_back("ready"); }
  void sessionClosed(bool) override { events.push_back("closed"); }
  // With no receiver set, this object serves as its own, through the empty overrides below.
  fops::DirActions::Callback& dirActionsCallback() override {
    return dirResults_ ? *dirResults_ : *this;
  }
  void jobChanged(const fops::Job&) override {}
  void jobFinished(const fops::Job& job, fops::JobStatus status,
                   const plat::Exception& error) override {
    // Indexed by the status's numeric value, so the order must match that of JobStatus. A line
    // reads like "Completed a.txt ok".
    static const char* names[] = {"Completed", "Cancelled", "Failed"};
    events.push_back(std::string(names[static_cast<int>(status)]) + " " +
                     job.info().de.name.c_str() + " " + fops::ResultText(error).c_str());
  }

  // Reads what the helper sent and lets the viewer act until the condition
  // holds, the double closes its end, or the time is up.
  Outcome runUntil(const std::function<bool()>& done, int seconds = 120) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<char> buf(1 << 20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return kTimedOut;
      pollfd p{fd_, POLLIN, 0};
      // The wait is at most 10 ms, so timers and pending writes get their turn even when nothing
      // arrives.
      if (poll(&p, 1, 10) > 0) {
        ssize_t n = read(fd_, buf.data(), buf.size());
        if (n <= 0) return kClosed;
        in_.append(buf.data(), static_cast<size_t>(n));
        size_t used = 0;
        // One read may bring several frames or part of one. With a whole frame of 10 bytes and 3
        // bytes of the next header, used becomes 14 and the 3 bytes wait for the next read.
        while (in_.size() - used >= 4) {
          const auto* h = reinterpret_cast<const uint8_t*>(in_.data() + used);
          uint32_t length =
              uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
          // The loop condition guarantees at least 4 bytes here, so the unsigned subtraction
          // cannot wrap.
          if (in_.size() - used - 4 < length) break;
          rdr::MemInStream msg(in_.data() + used + 4, static_cast<int32_t>(length));
          if (!mgr.proto().processMsg(msg)) throw plat::Exception("a message was not read whole");
          used += 4 + length;
        }
        // Erased only after the loop, because msg is built on a pointer into this buffer.
        in_.erase(0, used);
      }
      timers.processTimers();
      mgr.writeReady();
    }
    return kDone;
  }
  // Transfers finished since the session started.
  size_t finished() const { return events.empty() ? 0 : events.size() - 1; }
  // Waits (30 s at most) for the double to record the line.
  bool waitRecord(const std::vector<std::string>& fields) {
    // Looks every 20 ms for a record equal in all its fields. Messages from the helper stay unread
    // meanwhile, since only runUntil reads them.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      for (const auto& r : dbl.received("filetransfer"))
        if (r == fields) return true;
      if (std::chrono::steady_clock::now() > limit) return false;
      usleep(20000);
    }
  }
  // Ends the viewer's side and waits for the double; what it recorded.
  std::vector<std::vector<std::string>> close() {
    // Both members are reset, so the destructor's call after an explicit one neither closes nor
    // waits again.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return dbl.received("filetransfer");
  }

  plat::TimerManager timers;
  qtmtest::ServerDouble dbl;
  // Takes this object in its three callback roles. The timers are declared earlier, so they exist
  // before the manager and are destroyed after it.
  fops::JobMgr mgr{this, this, this};
  std::vector<std::string> events;

 private:
  void writeAll(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
      // write() may take only part of the data, so the rest is sent in further turns.
      ssize_t w = write(fd_, p, n);
      if (w <= 0) throw plat::Exception("the double's end is gone");
      p += w;
      n -= static_cast<size_t>(w);
    }
  }
  void getRootResult(const fops::DirEntry&) override {}
  void dirScanResult(std::vector<fops::DirEntry>&, const plat::Exception&) override {}
  void createFolderResult(const char*, const plat::Exception&) override {}
  void deleteFileOrFolderResult(const char*, const plat::Exception&) override {}
  void renameFileOrFolderResult(const char*, const char*, const plat::Exception&) override {}

  int fd_ = -1;
  pid_t pid_ = -1;
  rdr::MemOutStream out_;
  std::string in_;
  fops::DirActions::Callback* dirResults_ = nullptr;
};

}  // namespace fopstest
