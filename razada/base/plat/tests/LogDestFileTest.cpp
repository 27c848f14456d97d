/*
 * Tests the log destination that writes to a file, a terminal or standard error. Most tests point
 * it at a path in a scratch folder, write a line and read the file back, since the file is opened,
 * and an earlier log moved aside, only by the first line. File times are set by hand to steer the
 * dated names and the deletion of old copies. The parameters, the header and the environment are
 * shared by the whole process, so tests that change them must put them back.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDir.h"
#include "os/HostInfo.h"
#include "plat/File.h"
#include "plat/LogDestFile.h"
#include "plat/Time.h"

namespace {

using plat::LogDestFile;
using plattest::readFile;
using plattest::ScratchDir;
using plattest::writeFile;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// A final newline adds no empty line, and text after the last newline still counts: "a\nb" and
// "a\nb\n" both give two lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// Collects what is written to the standard error stream while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const ScratchDir& dir) : path_(dir / "stderr.txt") {
    // Text still buffered belongs to the old stream and must leave before descriptor 2 is
    // replaced.
    std::fflush(stderr);
    saved_ = dup(2);
    // The file is emptied on opening, so a second capture in the same folder starts afresh.
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    // The stream is put back before reading, which also flushes what is still buffered. Nothing
    // later is captured.
    restore();
    return readFile(path_);
  }

 private:
  void restore() {
    // Both text and the destructor come here, and -1 marks that the stream is already back.
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// Puts every logging parameter back as it was.
class LogParams {
 public:
  // Priority 0 holds the defaults. They are copied as strings because the tests replace them.
  LogParams() {
    dirDefault_ = plat::logDirParam().valueAt(0)->c_str();
    fileDefault_ = plat::logFileParam().valueAt(0)->c_str();
  }
  ~LogParams() {
    plat::logDirParam().unset(plat::kPriorityPreference);
    plat::logFileParam().unset(plat::kPriorityPreference);
    plat::logDirParam().setValue(plat::String(dirDefault_.c_str()), 0);
    plat::logFileParam().setValue(plat::String(fileDefault_.c_str()), 0);
    plat::logKeepDaysParam().unset(plat::kPriorityPreference);
    plat::compactLogParam().unset(plat::kPriorityPreference);
    plat::detail::setSetUidForTest(-1);
  }
  // Sets the defaults only, so a value at kPriorityPreference still wins over them.
  void defaults(const std::string& dir, const std::string& file) {
    plat::logDirParam().setValue(plat::String(dir.c_str()), 0);
    plat::logFileParam().setValue(plat::String(file.c_str()), 0);
  }

 private:
  std::string dirDefault_, fileDefault_;
};

std::string datedName(const std::string& base, int64_t ticks) {
  struct tm f;
  plat::timeToLocal(f, ticks);
  char buf[64];
  // For "app.log" and 3:04:05 on 2 January 2024 local time this gives "app.log.20240102030405". An
  // empty base gives the dot and digits alone.
  std::snprintf(buf, sizeof buf, ".%04d%02d%02d%02d%02d%02d", f.tm_year + 1900, f.tm_mon + 1,
                f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
  return base + buf;
}

int64_t secondsAgo(int64_t seconds) {
  return plat::timeFromUnix(static_cast<int64_t>(std::time(nullptr)) - seconds);
}

// The cases sit on both sides of each border: up to 0, 1 to 5, 6 to 10, 11 to 30, and above. The
// priority appears in angle brackets at the start of a full line.
TEST(LogDestFile, PrioritiesAndColoursFollowTheLevelBands) {
  struct Case {
    int level, priority;
    const char* colour;
  };
  const Case cases[] = {{-5, 11, "31;1"}, {0, 11, "31;1"}, {1, 12, "31;1"}, {5, 12, "31;1"},
                        {6, 13, "31"},    {10, 13, "31"},  {11, 14, "36"},  {30, 14, "36"},
                        {31, 15, "0"},    {100, 15, "0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(plat::logPriority(c.level), c.priority) << c.level;
    EXPECT_STREQ(plat::logColourCode(c.level), c.colour) << c.level;
  }
}

TEST(LogDestFile, LineFormats) {
  ScratchDir dir;
  LogParams params;
  FILE* f = std::fopen((dir / "out.txt").c_str(), "w");
  ASSERT_TRUE(f);
  {
    LogDestFile dest(nullptr, "myprog", f);
    // An ordinary file is not a terminal, so no colour codes get into the text compared below.
    EXPECT_FALSE(dest.colour());
    dest.write(10, "Net", "connected");
    // The setting takes effect on the next line of a destination that is already in use.
    plat::compactLogParam().setValue(true, plat::kPriorityPreference);
    dest.write(10, "Net", "connected");
  }
  std::fclose(f);
  std::vector<std::string> got = lines(readFile(dir / "out.txt"));
  ASSERT_EQ(got.size(), 2u);
  plat::String host = os::getLocalHostName();
  std::string prefix = "<13> ";
  EXPECT_THAT(got[0], StartsWith(prefix));
  // The time takes 24 characters, from the year to the Z, and the space after it makes 25.
  EXPECT_THAT(got[0].substr(prefix.size(), 25),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z "));
  EXPECT_EQ(got[0].substr(prefix.size() + 25), std::string(host.c_str()) + " myprog[" +
                                                   std::to_string(getpid()) + "]: Net: connected");
  // The compact form drops priority, date, host, program and process id.
  EXPECT_THAT(got[1], MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} Net: connected"));
}

TEST(LogDestFile, HeaderPrecedesTheFirstLineOfEachStream) {
  ScratchDir dir;
  const char* header =
      "Product 1.0 (r123) Copyright (C) the makers. All rights reserved. This header is long "
      "enough to be wrapped.";
  LogDestFile::setHeader(header);
  LogDestFile dest(nullptr, "prog");
  dest.setPath((dir / "a.log").c_str());
  dest.write(0, "S", "one");
  dest.write(0, "S", "two");
  // A new path starts a new stream, so the header is written again there.
  dest.setPath((dir / "b.log").c_str());
  dest.write(0, "S", "three");
  // The header belongs to the class, not to dest, and would otherwise appear in the files of later
  // tests.
  LogDestFile::setHeader(nullptr);

  std::vector<std::string> a = lines(readFile(dir / "a.log"));
  // Two header lines and two log lines.
  ASSERT_EQ(a.size(), 4u);
  // Wrapped to 79 columns.
  EXPECT_LE(a[0].size(), 79u);
  // Wrapping turns one space into a newline, so joining the two lines with a space gives the
  // header back.
  EXPECT_EQ(a[0] + " " + a[1], header);
  EXPECT_THAT(a[2], HasSubstr(": S: one"));
  EXPECT_THAT(a[3], HasSubstr(": S: two"));
  std::vector<std::string> b = lines(readFile(dir / "b.log"));
  ASSERT_EQ(b.size(), 3u);
  EXPECT_THAT(b[0], StartsWith("Product 1.0"));
}

TEST(LogDestFile, ColoursOnlyOnColourTerminals) {
  // A pseudo-terminal stands in for a real one: the slave side passes as a terminal, and what is
  // written to it can be read from the master side.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const char* term = std::getenv("TERM");
  // The value is copied because setenv may invalidate the pointer. Afterwards term only tells
  // whether the variable was set.
  std::string savedTerm = term ? term : "";

  struct Case {
    const char* term;
    bool colour;
  };
  const Case cases[] = {{"xterm-256color", true}, {"ansi", true},  {"screen-256color", true},
                        {"vt100", false},         {"dumb", false}, {nullptr, false}};
  for (const Case& c : cases) {
    if (c.term)
      setenv("TERM", c.term, 1);
    else
      unsetenv("TERM");
    EXPECT_EQ(plat::terminalSupportsColour(slave), c.colour) << (c.term ? c.term : "unset");
  }
  ScratchDir dir;
  int file = open((dir / "f").c_str(), O_WRONLY | O_CREAT, 0600);
  setenv("TERM", "xterm", 1);
  // The name in TERM is not enough, the descriptor must be a terminal as well.
  EXPECT_FALSE(plat::terminalSupportsColour(file));
  close(file);

  // The stream takes over the slave descriptor, so fclose closes it and lets the read loop below
  // come to an end.
  FILE* out = fdopen(slave, "w");
  {
    LogDestFile dest(nullptr, "prog", out);
    EXPECT_TRUE(dest.colour());
    dest.write(5, "S", "bad");
  }
  std::fclose(out);
  // The line and the closing colour are two writes, and the terminal may
  // hand them over apart: read until the closed side's end.
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ASSERT_FALSE(got.empty());
  // Level 5 gives both the colour 31;1 and the priority 12.
  EXPECT_THAT(got, StartsWith("\033[31;1m<12> "));
  EXPECT_THAT(got, HasSubstr(": S: bad"));
  EXPECT_NE(got.find("\033[0m"), std::string::npos);
  close(master);
  if (term)
    setenv("TERM", savedTerm.c_str(), 1);
  else
    unsetenv("TERM");
}

TEST(LogDestFile, FileIsOpenedByTheFirstLineInAPrivateFolder) {
  ScratchDir dir;
  LogDestFile dest(nullptr, "prog");
  EXPECT_FALSE(dest.isActive());
  std::string path = dir / "logs/sub/app.log";
  dest.setPath(path.c_str());
  EXPECT_TRUE(dest.isActive());
  // Setting a path makes the destination active but touches no file. The first write creates the
  // missing folders and the file.
  EXPECT_FALSE(dest.isOpen());
  dest.write(30, "S", "hello");
  EXPECT_TRUE(dest.isOpen());
  struct stat st {};
  ASSERT_EQ(stat((dir / "logs/sub").c_str(), &st), 0);
  // The folder is open to its owner alone, and the file must not be writable by others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0002, 0u);
  EXPECT_THAT(readFile(path), HasSubstr(": S: hello\n"));
  // A null path turns the destination off, and later lines are dropped without an error.
  dest.setPath(nullptr);
  EXPECT_FALSE(dest.isActive());
  dest.write(30, "S", "dropped");
  EXPECT_THAT(readFile(path), Not(HasSubstr("dropped")));
}

TEST(LogDestFile, EachOpenMovesThePreviousLogToADatedName) {
  ScratchDir dir;
  std::string path = dir / "app.log";
  int64_t when = secondsAgo(3600);
  writeFile(path, "old run\n");
  // The copy is named after the file's own time, not the time of the move, so an hour-old stamp
  // gives a name known beforehand.
  plat::fileSetTime(path.c_str(), when);

  LogDestFile dest(nullptr, "prog");
  dest.setPath(path.c_str());
  dest.write(0, "S", "first");
  EXPECT_EQ(readFile(dir / datedName("app.log", when)), "old run\n");
  EXPECT_THAT(readFile(path), Not(HasSubstr("old run")));

  // A second copy of the same second gets a number before the date.
  dest.setPath(nullptr);
  // Giving the new log the same stamp makes its dated name clash with the copy from the first
  // move.
  plat::fileSetTime(path.c_str(), when);
  dest.setPath(path.c_str());
  dest.write(0, "S", "second");
  std::string numbered = dir / datedName("app.log(1)", when).substr(0);
  EXPECT_THAT(readFile(dir / ("app.log(1)" + datedName("", when))), HasSubstr(": S: first"));
  EXPECT_THAT(readFile(path), HasSubstr(": S: second"));
}

TEST(LogDestFile, OldDatedCopiesAreDeletedAfterKeepDays) {
  ScratchDir dir;
  LogParams params;
  std::string path = dir / "app.log";
  struct Copy {
    std::string name;
    int64_t ageDays;
    bool kept;
  };
  // The age comes from the file's time and not from the digits in its name: the copy named for
  // February 2020 stays because its file is only 10 days old.
  const std::vector<Copy> copies = {
      {"app.log.20200101000000", 40, false},
      {"app.log.20200201000000", 10, true},
      {"app.log.old", 31, false},               // any name after "app.log."
      {"app.log(1).20200101000000", 40, true},  // numbered copies are not matched
      {"other.log.20200101000000", 40, true},
  };
  for (const Copy& c : copies) {
    writeFile(dir / c.name, "x");
    plat::fileSetTime((dir / c.name).c_str(), secondsAgo(c.ageDays * 86400));
  }
  LogDestFile dest(nullptr, "prog");
  dest.setPath(path.c_str());
  dest.write(0, "S", "line");
  for (const Copy& c : copies)
    EXPECT_EQ(plat::fileExists((dir / c.name).c_str()), c.kept) << c.name;

  // With 0 days every dated copy goes, but never the one made by this rotation.
  plat::logKeepDaysParam().setValue(0, plat::kPriorityPreference);
  // Five seconds is already older than 0 days, so only the exception for the fresh copy can save
  // it.
  int64_t when = secondsAgo(5);
  plat::fileSetTime(path.c_str(), when);
  // Clearing the path closes the file. Setting it again makes the next line open it, and so
  // rotate, once more.
  dest.setPath(nullptr);
  dest.setPath(path.c_str());
  dest.write(0, "S", "again");
  EXPECT_FALSE(plat::fileExists((dir / "app.log.20200201000000").c_str()));
  EXPECT_TRUE(plat::fileExists((dir / datedName("app.log", when)).c_str()));
  EXPECT_TRUE(plat::fileExists((dir / "app.log(1).20200101000000").c_str()));
}

TEST(LogDestFile, FailedRotationKeepsThePreviousLog) {
  ScratchDir dir;
  std::string path = dir / "app.log";
  int64_t when = secondsAgo(60);
  writeFile(path, "precious\n");
  plat::fileSetTime(path.c_str(), when);
  // Every name a copy of that second could take is taken.
  writeFile(dir / datedName("app.log", when), "taken");
  // With the plain dated name and the numbers 1 to 99 all in use, the old log cannot be moved, and
  // the new line is appended to it.
  for (int i = 1; i <= 99; i++)
    writeFile(dir / ("app.log(" + std::to_string(i) + ")" + datedName("", when)), "taken");

  LogDestFile dest(nullptr, "prog");
  dest.setPath(path.c_str());
  dest.write(0, "S", "new line");
  std::string text = readFile(path);
  EXPECT_THAT(text, StartsWith("precious\n"));
  EXPECT_THAT(text, HasSubstr(": S: new line\n"));
}

TEST(LogDestFile, LinksAtTheLogsNameAreNotFollowed) {
  ScratchDir dir;
  std::string path = dir / "app.log";
  std::string victim = dir / "victim";
  // The link points to a file that does not exist yet, so following it would create the victim.
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  StderrCapture err(dir);
  LogDestFile dest(nullptr, "prog");
  dest.setPath(path.c_str());
  dest.write(0, "S", "line");
  EXPECT_FALSE(dest.isOpen());
  EXPECT_FALSE(plat::pathExists(victim.c_str()));
  // text also puts standard error back, which has to happen before the second capture begins.
  EXPECT_THAT(err.text(), StartsWith("Error opening log file: "));

  // Nor when the old log cannot be moved aside and the file is appended to.
  writeFile(victim, "victim's data\n");
  int64_t when = plat::fileGetTime(victim.c_str());
  writeFile(dir / datedName("app.log", when), "taken");
  for (int i = 1; i <= 99; i++)
    writeFile(dir / ("app.log(" + std::to_string(i) + ")" + datedName("", when)), "taken");
  StderrCapture err2(dir);
  // The path is cleared and set again so that the next line tries to open the file anew.
  dest.setPath(nullptr);
  dest.setPath(path.c_str());
  dest.write(0, "S", "line");
  EXPECT_FALSE(dest.isOpen());
  EXPECT_EQ(readFile(victim), "victim's data\n");
}

TEST(LogDestFile, ConfiguredFolderThatFailsRevertsToTheDefault) {
  ScratchDir dir;
  LogParams params;
  // A plain file where a folder is needed makes creating "plain/sub" fail, whatever rights the
  // test runs with.
  writeFile(dir / "plain", "not a folder");
  params.defaults(dir / "default", "app.log");
  plat::logDirParam().setValue(plat::String((dir / "plain/sub").c_str()),
                               plat::kPriorityPreference);

  StderrCapture err(dir);
  LogDestFile dest(nullptr, "prog");
  dest.setPath(plat::logFilePath(false).c_str());
  dest.write(30, "S", "after");
  std::vector<std::string> messages = lines(err.text());
  // One message names the error and the other the file used instead.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_THAT(messages[0], StartsWith("Error opening log file: "));
  EXPECT_EQ(messages[1], "Reverting to default log file " + (dir / "default/app.log"));
  std::vector<std::string> logged = lines(readFile(dir / "default/app.log"));
  ASSERT_EQ(logged.size(), 2u);
  // The error is also logged in the default file, ahead of the line that caused the opening, with
  // the priority of levels 0 and below.
  EXPECT_THAT(logged[0], StartsWith("<11> "));
  EXPECT_THAT(logged[0],
              HasSubstr(": LogDestFile: Error opening log file: " +
                        messages[0].substr(std::string("Error opening log file: ").size())));
  EXPECT_THAT(logged[1], HasSubstr(": S: after"));
}

TEST(LogDestFile, DefaultFolderThatFailsIsRetriedOnEachLine) {
  ScratchDir dir;
  LogParams params;
  writeFile(dir / "plain", "not a folder");
  params.defaults(dir / "plain/sub", "app.log");
  LogDestFile dest(nullptr, "prog");
  dest.setPath(plat::logFilePath(false).c_str());
  StderrCapture err(dir);
  dest.write(30, "S", "one");
  dest.write(30, "S", "two");
  std::vector<std::string> messages = lines(err.text());
  // The default has nothing to revert to, so each write tries again and reports one error.
  ASSERT_EQ(messages.size(), 2u);
  for (const std::string& m : messages) EXPECT_THAT(m, StartsWith("Error opening log file: "));
  EXPECT_FALSE(dest.isOpen());
}

TEST(LogDestFile, PathExpandsTheEnvironment) {
  ScratchDir dir;
  LogParams params;
  setenv("QTM_LOGTEST_DIR", dir.path().c_str(), 1);
  params.defaults("$QTM_LOGTEST_DIR/logs", "${QTM_LOGTEST_NAME}.log");
  // A variable that is not set is an error and does not become an empty piece of the path.
  EXPECT_THROW(plat::logFilePath(false), plat::Exception);
  setenv("QTM_LOGTEST_NAME", "prog", 1);
  EXPECT_EQ(plat::logFilePath(false).c_str(), dir / "logs/prog.log");
  unsetenv("QTM_LOGTEST_DIR");
  unsetenv("QTM_LOGTEST_NAME");
}

TEST(LogDestFile, SetUidProgramsIgnoreTheCallersChoiceOfLogFile) {
  ScratchDir dir;
  LogParams params;
  params.defaults(dir / "default", "prog.log");
  plat::logDirParam().setValue(plat::String((dir / "chosen").c_str()), plat::kPriorityPreference);
  plat::logFileParam().setValue(plat::String("victim"), plat::kPriorityPreference);
  // In an ordinary program the preferences win over the defaults. The same values are ignored once
  // the set-uid state is forced below.
  EXPECT_EQ(plat::logFilePath(false).c_str(), dir / "chosen/victim");

  plat::detail::setSetUidForTest(1);
  EXPECT_EQ(plat::logFilePath(false).c_str(), dir / "default/prog.log");

  // Only the account's own home folder may be named, not the caller's.
  setenv("QTM_LOGTEST_DIR", dir.path().c_str(), 1);
  params.defaults("$QTM_LOGTEST_DIR", "prog.log");
  // The variable is set, yet its use is refused in this state.
  EXPECT_THROW(plat::logFilePath(false), plat::Exception);
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", dir.path().c_str(), 1);
  params.defaults("$HOME/logs", "prog.log");
  // $HOME is accepted but does not take its value from the environment, which the caller controls.
  EXPECT_NE(plat::logFilePath(false).c_str(), dir / "logs/prog.log");
  setenv("HOME", savedHome.c_str(), 1);
  unsetenv("QTM_LOGTEST_DIR");

  // No fall-back either: a configured failure is never retried elsewhere.
  StderrCapture err(dir);
  LogDestFile dest(nullptr, "prog");
  writeFile(dir / "plain", "x");
  dest.setPath((dir / "plain/sub/prog.log").c_str());
  dest.write(0, "S", "line");
  // A single message means that no "Reverting" line followed the error.
  EXPECT_EQ(lines(err.text()).size(), 1u);
}

TEST(LogDestFile, ProcessDestinationsAndFileLogging) {
  ScratchDir dir;
  LogParams params;
  params.defaults(dir.path(), "first.log");
  LogDestFile* err = LogDestFile::initStderr("prog");
  // The second call returns the first object, whatever program name it passes.
  EXPECT_EQ(LogDestFile::initStderr("other"), err);
  EXPECT_EQ(plat::LogDest::find("STDERR"), err);
  EXPECT_TRUE(err->isActive());

  LogDestFile* file = LogDestFile::initFile("prog", false);
  EXPECT_EQ(plat::LogDest::find("file"), file);
  // The file destination exists from the start but has no path until file logging is switched on.
  EXPECT_FALSE(file->isActive());
  plat::setFileLogging(true);
  EXPECT_EQ(file->path().c_str(), dir / "first.log");
  file->write(30, "S", "to first");

  // Switching LogFile closes the old file; the next line opens the new one.
  plat::logFileParam().setValue(plat::String("second.log"), plat::kPriorityPreference);
  EXPECT_EQ(file->path().c_str(), dir / "second.log");
  EXPECT_FALSE(file->isOpen());
  file->write(30, "S", "to second");
  EXPECT_THAT(readFile(dir / "second.log"), HasSubstr("to second"));
  EXPECT_THAT(readFile(dir / "first.log"), Not(HasSubstr("to second")));

  plat::setFileLogging(false);
  EXPECT_FALSE(file->isActive());
  plat::logFileParam().unset(plat::kPriorityPreference);
  // While file logging is off, a change of LogFile must not switch it on again.
  EXPECT_FALSE(file->isActive());
}

TEST(LogDestFile, LinesFromManyThreadsStayWhole) {
  ScratchDir dir;
  LogDestFile dest(nullptr, "prog");
  dest.setPath((dir / "app.log").c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&dest, t] {
      for (int i = 0; i < 200; i++)
        dest.write(30, "T", (std::to_string(t) + "-" + std::to_string(i) + "-payload").c_str());
    });
  for (std::thread& t : threads) t.join();
  std::vector<std::string> got = lines(readFile(dir / "app.log"));
  // Four threads write 200 lines each. A torn or joined line would change the count or fail the
  // pattern, which has to match the whole line.
  ASSERT_EQ(got.size(), 800u);
  for (const std::string& l : got)
    EXPECT_THAT(l, MatchesRegex("<14> [^ ]+ [^ ]+ prog\\[[0-9]+\\]: T: [0-9]-[0-9]+-payload"));
}

}  // namespace
