#pragma once

#include <cstddef>
#include <cstdint>

#include "io/Io.h"
#include "plat/MBuf.h"
#include "plat/String.h"

namespace os {

// A read position in a program's argument list.
class ArgCursor {
 public:
  ArgCursor(int argc, char** argv, int pos = 1) : argc_(argc), argv_(argv), pos_(pos) {}
  // The argument at the cursor, or null past the end.
  const char* current() const { return pos_ < argc_ ? argv_[pos_] : nullptr; }
  const char* peek(int ahead) const { return pos_ + ahead < argc_ ? argv_[pos_ + ahead] : nullptr; }
  void next() { pos_++; }
  int pos() const { return pos_; }
  int remaining() const { return pos_ < argc_ ? argc_ - pos_ : 0; }

 private:
  int argc_;
  char** argv_;
  int pos_;
};

// The launched program's end of its launch pipe: it finds, on its command
// line, either an inherited descriptor or a named socket to connect back to.
class LaunchedProcessPipe {
 public:
  struct Options {
    plat::String pipeName;
    bool noZombie = false;
    plat::String debugLogPath{"/dev/null"};
    plat::MBuf hash;
  };

  // Leaves the cursor after the pipe name; `required` further arguments must follow.
  static io::IoHandle connect(Options& options, ArgCursor& args, int required);
  static void parseArgs(Options& options, ArgCursor& args, int required);
  // Consumes one option at the cursor; false when the argument is none.
  static bool parseOption(Options& options, ArgCursor& args);
  static void checkHash(const Options& options, size_t length, const uint8_t* bytes);

  // Where "-lppDebug" sends the launched side's log: a file in the user's
  // private socket folder. Programs started set-user-ID (or otherwise with
  // secure execution) keep "/dev/null", since a caller picks the option.
  static plat::String debugLogPathForThisProcess();
  static bool isSecureExecution();
  // Tests decide what isSecureExecution answers; null gives the kernel's
  // answer back.
  static void setSecureExecutionProbe(bool (*probe)());

  // The 16-byte report of "-nozombie": own pid and parent pid, each signed
  // 64-bit big-endian.
  static void writeNoZombieReport(io::Io& io);

 private:
  static void redirectStderrToLog(const char* path);
};

}  // namespace os
