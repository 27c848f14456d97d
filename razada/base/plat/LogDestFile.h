#pragma once

#include <cstdio>

#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/FilePtr.h"
#include "plat/LogDest.h"
#include "plat/String.h"
#include "plat/unix/Threading.h"

namespace plat {

// A destination that writes log lines as text to a stream: "stderr" on the
// standard error stream, and "file" on the program's log file in LogDir
// under LogFile, which keeps the previous log of each start under a dated
// name and deletes dated copies older than LogKeepDays days.
class LogDestFile : public LogDest {
 public:
  // On a stream it does not own.
  LogDestFile(const char* name, const char* programName, FILE* stream);
  // On a log file, opened by the first line after a path is set.
  LogDestFile(const char* name, const char* programName);
  ~LogDestFile() override;

  // Make the process's two destinations, on the first call only; they live
  // until the process exits.
  static LogDestFile* initStderr(const char* programName);
  static LogDestFile* initFile(const char* programName, bool enable);
  static LogDestFile* stderrDest();
  static LogDestFile* fileDest();

  // The text that precedes the first line of every stream, word-wrapped.
  static void setHeader(const char* text);

  void write(int level, const char* source, const char* text) override;
  // True while a path is set or a stream is open.
  bool isActive() const override;

  // Closes the stream when the path changes; the next line opens the new one.
  void setPath(const char* path);
  String path() const;
  bool isOpen() const;
  bool colour() const { return colour_; }

 private:
  bool open();
  void openFile(const char* path);
  // Moves the old log aside; false when it is still at the path.
  bool rotate(const char* path);
  void writeLine(int level, const char* source, const char* text);

  String programName_;
  String hostName_;
  mutable Mutex mutex_;
  String filePath_;
  DString timeText_;
  FilePtr stream_;
  bool headerWritten_ = false;
  bool colour_ = false;
};

// Switches the "file" destination's path on (from LogDir and LogFile) or
// off; only after LogDestFile::initFile.
void setFileLogging(bool on);

// The priority field of a log line, the syslog value of the user facility
// with the severity of the level: 11 (error) to 15 (debug).
int logPriority(int level);
// The colour of a level's line: "31;1", "31", "36" or "0".
const char* logColourCode(int level);
// A terminal whose TERM names "xterm", "ansi" or "color".
bool terminalSupportsColour(int fd);
// Writes ESC "[" code "m", flushing when asked.
void writeColour(FILE* stream, const char* code, bool flush);

// The joined and expanded path of the log file from the parameters' values
// at or above a priority (kPriorityDefault + 1 for configured ones).
String logFilePath(bool defaultsOnly);

// Whether the program runs with privileges its caller does not have (set
// user or group ID, or file capabilities): then the caller's command line
// and environment do not choose where logs are written.
bool isSetUidProgram();
// A set-user-ID program run by anyone but the super-user: the command line
// may not choose files or folders then.
bool isUntrustedCaller();

BoolParameter& compactLogParam();
StringParameter& logDirParam();
StringParameter& logFileParam();
IntParameter& logKeepDaysParam();

namespace detail {
// Test seam: 1 or 0 claims a set-user-ID program or not, -1 asks the system.
void setSetUidForTest(int value);
// Test seam: the real user id the caller checks see; -1 asks the system.
void setRealUidForTest(long uid);
}  // namespace detail

}  // namespace plat
