/*
 * Checks where recordings are stored and what they are called: the choice of folder, the file name
 * built from server and time, and the numbered suffix when a name is taken. The tests work on real
 * folders and files in a scratch directory. EnvScope redirects the environment variables that the
 * code under test depends on, and Clock fixes the time, so results do not depend on the machine's
 * user or date.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "ScratchDir.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "screenrecorder/RecordingFiles.h"

namespace {

using plattest::ScratchDir;

// Sets (or, with null, removes) an environment variable for one test.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    // Copied before the change, because setenv and unsetenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvScope() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::string old_;
  // Tells a variable that was unset from one that was set to an empty string, so that the
  // destructor restores the right one.
  bool had_ = false;
};

// A clock that stands still at the given wall time.
class Clock : public plat::Clock {
 public:
  explicit Clock(int64_t wall) : wall_(wall) {}
  int64_t monotonicNow() const override { return 0; }
  int64_t timeNow() const override { return wall_; }

 private:
  int64_t wall_;
};

TEST(RecordingFiles, StorageFolder) {
  ScratchDir home;
  ::mkdir((home / "Videos").c_str(), 0700);
  ::mkdir((home / "Films").c_str(), 0700);
  ::mkdir((home / "cfg").c_str(), 0700);
  // Declared after the scratch folder, so the variables are restored before that object is
  // destroyed.
  EnvScope homeEnv("HOME", home.path().c_str());
  // Makes the user-dirs.dirs written below the one that is found, not that of the user running the
  // test.
  EnvScope config("XDG_CONFIG_HOME", (home / "cfg").c_str());
  plat::StringParameter param("TestRecordFolder", "folder", "", false, nullptr);

  struct Case {
    const char* what;
    const char* value;     // of the parameter; null: no parameter given
    const char* userDirs;  // user-dirs.dirs; null: none
    bool videos;           // the Videos folder exists
    std::string expected;
  };
  // The configured "$HOME/Films/" must give "Films/Tessaly" with a single slash, and without a
  // Videos folder the result falls back to the home folder itself.
  const Case cases[] = {
      {"set", "/tmp/rec", nullptr, true, "/tmp/rec"},
      {"empty", "", nullptr, true, home / "Videos/Tessaly"},
      {"no parameter", nullptr, nullptr, true, home / "Videos/Tessaly"},
      {"trailing slash", "", "XDG_VIDEOS_DIR=\"$HOME/Films/\"\n", true, home / "Films/Tessaly"},
      {"no videos folder", "", nullptr, false, home / "Tessaly"},
  };
  // The cases share one home, so each first puts both the user-dirs.dirs file and the Videos
  // folder into the state it needs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.userDirs)
      plattest::writeFile(home / "cfg/user-dirs.dirs", c.userDirs);
    else
      ::unlink((home / "cfg/user-dirs.dirs").c_str());
    // rmdir removes only an empty folder, so the last case also relies on the earlier calls having
    // left nothing in Videos.
    if (c.videos)
      ::mkdir((home / "Videos").c_str(), 0700);
    else
      ::rmdir((home / "Videos").c_str());
    param.setParam(c.value ? c.value : "", plat::kPriorityPreference);
    // A null value passes no parameter at all, unlike the "empty" case, which passes one holding
    // an empty string.
    EXPECT_EQ(screenrecorder::storageFolder(c.value ? &param : nullptr).c_str(), c.expected);
  }
}

TEST(RecordingFiles, StorageFolderWithoutHome) {
  ScratchDir scratch;
  // HOME is set here, but to a folder that was never created.
  EnvScope homeEnv("HOME", (scratch / "gone").c_str());
  try {
    screenrecorder::storageFolder(nullptr);
    FAIL() << "no error without a home folder";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "HOME dir not found");
  }
}

// The name is in local time; UTC here so that the test means the same
// everywhere.
TEST(RecordingFiles, FileName) {
  EnvScope tz("TZ", "UTC0");
  ::tzset();
  struct Case {
    const char* server;
    int64_t when;
    const char* expected;
  };
  // A slash or a tab in the server name becomes a dash, seconds are cut off rather than rounded
  // (23:59:59 gives 2359), and an empty server name leaves the leading underscore.
  const Case cases[] = {
      {"a/b", plat::makeTime(2024, 1, 31, 9, 5, 0), "a-b_20240131_0905.webm"},
      {"desk", plat::makeTime(2025, 12, 1, 23, 59, 59), "desk_20251201_2359.webm"},
      {"tab\there", plat::makeTime(2024, 2, 29, 0, 0, 0), "tab-here_20240229_0000.webm"},
      {"", plat::makeTime(2024, 1, 1, 12, 30, 0), "_20240101_1230.webm"},
  };
  for (const Case& c : cases) {
    Clock clock(c.when);
    EXPECT_EQ(std::string(screenrecorder::recordingFileName(c.server, &clock).c_str()), c.expected);
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST(RecordingFiles, UniquePathCountsToNinetyNine) {
  ScratchDir dir;
  const char* name = "desk_20240131_0905.webm";
  std::string expected = dir / name;
  EXPECT_EQ(screenrecorder::recordingFilePath(dir.path().c_str(), name).c_str(), expected);
  // Taking the plain name makes the next call put a number before the extension.
  plattest::writeFile(expected, "");
  EXPECT_EQ(screenrecorder::recordingFilePath(dir.path().c_str(), name).c_str(),
            dir / "desk_20240131_0905(1).webm");
  // With the plain name and 1 to 98 taken, 99 is the last number left.
  for (int n = 1; n <= 98; n++)
    plattest::writeFile(dir / ("desk_20240131_0905(" + std::to_string(n) + ").webm"), "");
  EXPECT_EQ(screenrecorder::recordingFilePath(dir.path().c_str(), name).c_str(),
            dir / "desk_20240131_0905(99).webm");
  // Now all 100 names exist, the plain one and 99 numbered ones, so the next call has to throw.
  plattest::writeFile(dir / "desk_20240131_0905(99).webm", "");
  try {
    screenrecorder::recordingFilePath(dir.path().c_str(), name);
    FAIL() << "a 101st name";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Too many files with same name");
  }
}

}  // namespace
