#include "plat/LogDestFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/DirEnum.h"
#include "os/HostInfo.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/PathName.h"
#include "plat/PlatStrings.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"

namespace plat {

namespace {

RegisterStrings gRegisterStrings;

BoolParameter gCompactLog("CompactLog",
                          "Whether to produce more compact logging lines for readability.  Also "
                          "produces times in local timezone instead of UTC",
                          false, true);
StringParameter gLogDir("LogDir", LocDesc("plat_param_logdir"), "", false, nullptr, kPathFlag);
StringParameter gLogFile("LogFile", LocDesc("plat_param_logfile"), "", false, nullptr, kPathFlag);
IntParameter gLogKeepDays("LogKeepDays", LocDesc("plat_param_log_keep_days"), 30, false, nullptr, 0,
                          INT32_MAX);

// Logging threads read these two on every line or rotation; parameters are
// changed on one thread without a lock, so their values are mirrored here.
std::atomic<bool> gCompact{false};
std::atomic<int> gKeepDays{30};

class MirrorCallback : public ParameterChangedCallback {
 public:
  void parameterChanged(ConfigParameter*, int) override {
    gCompact = gCompactLog.value();
    gKeepDays = gLogKeepDays.value();
  }
};
MirrorCallback gMirror;
ParamCallbackReg gCompactReg(&gCompactLog, &gMirror);
ParamCallbackReg gKeepDaysReg(&gLogKeepDays, &gMirror);

std::atomic<int> gSetUidOverride{-1};
std::atomic<long> gRealUidOverride{-1};

// The process-wide header and the two destinations.
struct FileLogState {
  Mutex mutex;
  String header;
  LogDestFile* stderrDest = nullptr;
  LogDestFile* fileDest = nullptr;
};

FileLogState& fileLogState() {
  static FileLogState* s = new FileLogState;
  return *s;
}

String header() {
  FileLogState& st = fileLogState();
  MutexLock lock(st.mutex);
  return st.header;
}

// Follows LogDir and LogFile for the "file" destination.
class LogDestFileMgr : public ParameterChangedCallback {
 public:
  LogDestFileMgr(LogDestFile* dest, bool enabled) : dest_(dest), enabled_(enabled) {
    gLogDir.addCallback(this);
    gLogFile.addCallback(this);
  }

  void parameterChanged(ConfigParameter*, int) override { update(); }

  void update() {
    if (!enabled_) return;
    String path = logFilePath(false);
    dest_->setPath(path.get());
  }

  void setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on)
      update();
    else
      dest_->setPath(nullptr);
  }

 private:
  LogDestFile* dest_;
  bool enabled_;
};

LogDestFileMgr* gMgr = nullptr;

String hostName() {
  String name = os::getLocalHostName();
  if (!name) name = os::getHostName();
  return name ? name : String("");
}

// The home folder of the effective user from the account database.
String effectiveHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir)
    return String();
  return String(pw.pw_dir);
}

String expandLogPath(const char* text) {
  if (!isSetUidProgram()) return expandEnv(text, nullptr, true, true);
  // The caller controls the environment: only the effective user's own
  // home folder may be named, and it comes from the account database.
  EnvTable table;
  if (String home = effectiveHome()) table[String("HOME")] = std::move(home);
  return expandEnv(text, &table, true, false);
}

int64_t keepCutoff(int64_t now, int keepDays) {
  // Saturates like every time value: a very long keep deletes nothing.
  __int128 cutoff = static_cast<__int128>(now) - static_cast<__int128>(keepDays) * kTicksPerDay;
  return cutoff < INT64_MIN ? INT64_MIN : static_cast<int64_t>(cutoff);
}

}  // namespace

BoolParameter& compactLogParam() { return gCompactLog; }
StringParameter& logDirParam() { return gLogDir; }
StringParameter& logFileParam() { return gLogFile; }
IntParameter& logKeepDaysParam() { return gLogKeepDays; }

bool isSetUidProgram() {
  int v = gSetUidOverride.load();
  if (v >= 0) return v != 0;
  return getauxval(AT_SECURE) != 0;
}

void detail::setSetUidForTest(int value) { gSetUidOverride = value; }

bool isUntrustedCaller() {
  if (!isSetUidProgram()) return false;
  long uid = gRealUidOverride.load();
  return (uid >= 0 ? uid : static_cast<long>(getuid())) != 0;
}

void detail::setRealUidForTest(long uid) { gRealUidOverride = uid; }

String logFilePath(bool defaultsOnly) {
  if (isSetUidProgram()) defaultsOnly = true;
  const String* dir = defaultsOnly ? gLogDir.valueAt(kPriorityDefault) : &gLogDir.value();
  const String* file = defaultsOnly ? gLogFile.valueAt(kPriorityDefault) : &gLogFile.value();
  String expandedDir = expandLogPath(dir->c_str());
  String expandedFile = expandLogPath(file->c_str());
  return joinPath(expandedDir.c_str(), expandedFile.c_str());
}

int logPriority(int level) {
  return 11 + (level > 0) + (level >= 6) + (level >= 11) + (level >= 31);
}

const char* logColourCode(int level) {
  if (level < 6) return "31;1";
  if (level <= 10) return "31";
  if (level <= 30) return "36";
  return "0";
}

bool terminalSupportsColour(int fd) {
  if (!isatty(fd)) return false;
  const char* term = std::getenv("TERM");
  return term &&
         (std::strstr(term, "xterm") || std::strstr(term, "ansi") || std::strstr(term, "color"));
}

void writeColour(FILE* stream, const char* code, bool flush) {
  std::fprintf(stream, "\033[%sm", code);
  if (flush) std::fflush(stream);
}

// LogDestFile

LogDestFile::LogDestFile(const char* name, const char* programName, FILE* stream)
    : LogDest(name), programName_(programName ? programName : ""), hostName_(hostName()) {
  stream_.reset(stream, false);
  colour_ = stream && terminalSupportsColour(fileno(stream));
}

LogDestFile::LogDestFile(const char* name, const char* programName)
    : LogDest(name), programName_(programName ? programName : ""), hostName_(hostName()) {}

LogDestFile::~LogDestFile() = default;

LogDestFile* LogDestFile::initStderr(const char* programName) {
  FileLogState& st = fileLogState();
  MutexLock lock(st.mutex);
  if (!st.stderrDest) st.stderrDest = new LogDestFile("stderr", programName, stderr);
  return st.stderrDest;
}

LogDestFile* LogDestFile::initFile(const char* programName, bool enable) {
  FileLogState& st = fileLogState();
  {
    MutexLock lock(st.mutex);
    if (st.fileDest) return st.fileDest;
    st.fileDest = new LogDestFile("file", programName);
  }
  gMgr = new LogDestFileMgr(st.fileDest, enable);
  gMgr->update();
  return st.fileDest;
}

LogDestFile* LogDestFile::stderrDest() {
  FileLogState& st = fileLogState();
  MutexLock lock(st.mutex);
  return st.stderrDest;
}

LogDestFile* LogDestFile::fileDest() {
  FileLogState& st = fileLogState();
  MutexLock lock(st.mutex);
  return st.fileDest;
}

void LogDestFile::setHeader(const char* text) {
  FileLogState& st = fileLogState();
  MutexLock lock(st.mutex);
  setStr(st.header, text);
}

void setFileLogging(bool on) {
  PLAT_ASSERT(gMgr != nullptr);
  gMgr->setEnabled(on);
}

bool LogDestFile::isActive() const {
  MutexLock lock(mutex_);
  return filePath_.get() || stream_.isOpen();
}

bool LogDestFile::isOpen() const {
  MutexLock lock(mutex_);
  return stream_.isOpen();
}

String LogDestFile::path() const {
  MutexLock lock(mutex_);
  return filePath_;
}

void LogDestFile::setPath(const char* path) {
  MutexLock lock(mutex_);
  if (strCompare(filePath_.get(), path) == 0) return;
  try {
    stream_.reset();
  } catch (const Exception&) {
    // A failed close of the old log loses nothing more by going on.
  }
  filePath_ = String(path);
  headerWritten_ = false;
}

void LogDestFile::write(int level, const char* source, const char* text) {
  MutexLock lock(mutex_);
  if (!stream_.isOpen() && !open()) return;
  writeLine(level, source, text);
}

bool LogDestFile::open() {
  if (!filePath_.get() || !*filePath_.get()) return false;
  char first[Exception::kMsgSize];
  try {
    openFile(filePath_.get());
    return true;
  } catch (const Exception& e) {
    exceptionText(first, e, "unknown error");
    std::fprintf(stderr, "Error opening log file: %s\n", first);
    std::fflush(stderr);
  }
  // Fall back only when a configured value chose the failing path.
  if (isSetUidProgram()) return false;
  if (gLogFile.getPriority() == kPriorityDefault && gLogDir.getPriority() == kPriorityDefault)
    return false;
  try {
    String fallback = logFilePath(true);
    std::fprintf(stderr, "Reverting to default log file %s\n", fallback.c_str());
    std::fflush(stderr);
    openFile(fallback.get());
    writeLine(0, "LogDestFile: Error opening log file", first);
    return true;
  } catch (const Exception& e) {
    char text[Exception::kMsgSize];
    exceptionText(text, e, "unknown error");
    std::fprintf(stderr, "Error opening default log file: %s\n", text);
    std::fflush(stderr);
  }
  return false;
}

void LogDestFile::openFile(const char* path) {
  String folder = dirName(path);
  mkDirs(folder.get(), true, false);
  bool movedAside = rotate(path);
  // O_NOFOLLOW: a link planted at the log's name never redirects the write.
  // When the old log could not be moved aside it is kept and appended to.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | (movedAside ? O_TRUNC : O_APPEND);
  FILE* file = fileFdOpen(path, flags, movedAside ? "w" : "a", 0664);
  if (!file) throw SystemExceptionFmt("Error opening \"%s\"", errno, path);
  stream_.reset(file, true);
}

bool LogDestFile::rotate(const char* path) {
  String folder = dirName(path);
  String base = baseName(path);
  DString prefix;
  prefix.append(base.c_str()).appendChar('.');

  // Clean-up first, so the copy made below is never deleted by it.
  int64_t cutoff = keepCutoff(timeNow(), gKeepDays.load());
  try {
    os::DirEnum dir(folder.c_str());
    while (const char* name = dir.next()) {
      if (std::strncmp(name, prefix.c_str(), static_cast<size_t>(prefix.length())) != 0) continue;
      try {
        if (fileGetTime(dir.path()) < cutoff) fileRemoveNoThrow(dir.path());
      } catch (const Exception&) {
      }
    }
  } catch (const Exception&) {
    // A folder that cannot be listed keeps its copies; the rotation goes on.
  }

  if (!pathExists(path)) return true;
  try {
    struct tm fields;
    timeToLocal(fields, fileGetTime(path));
    DString dated("%s.%04d%02d%02d%02d%02d%02d", base.c_str(), fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    String target = makeUniqueFileName(folder.c_str(), dated.c_str(), "(", ")", 99);
    return fileRenameNoThrow(path, target.get());
  } catch (const Exception&) {
    return false;
  }
}

void LogDestFile::writeLine(int level, const char* source, const char* text) {
  FILE* f = stream_.get();
  if (!headerWritten_) {
    String h = header();
    if (h.get()) {
      DString wrapped;
      wrapped.append(h.get()).wordWrap(79, 0);
      std::fputs(wrapped.c_str(), f);
      std::fputc('\n', f);
      headerWritten_ = true;
    }
  }
  if (colour_) writeColour(f, logColourCode(level), false);
  int64_t now = timeNow();
  if (gCompact.load(std::memory_order_relaxed)) {
    struct tm fields;
    timeToLocal(fields, now);
    std::fprintf(f, "%02d:%02d:%02d.%03d %s: %s\n", fields.tm_hour, fields.tm_min, fields.tm_sec,
                 static_cast<int>((now / kTicksPerMs) % 1000), source, text);
  } else {
    timeText_.clear();
    formatIsoUtc(timeText_, now, true);
    std::fprintf(f, "<%d> %s %s %s[%lld]: %s: %s\n", logPriority(level), timeText_.c_str(),
                 hostName_.c_str(), programName_.c_str(), static_cast<long long>(getpid()), source,
                 text);
  }
  if (colour_) writeColour(f, "0", false);
  std::fflush(f);
}

}  // namespace plat
