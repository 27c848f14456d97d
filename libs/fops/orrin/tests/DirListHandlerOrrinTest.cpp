// A file-manager pane's notifications on a fake clock: a burst of listing
// results gives one notification 500 ms after the last, with the type of
// a listing failure since the one before; failed folder operations are
// told to the owner.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FakeClock.h"
#include "fops/Wire.h"
#include "fops/orrin/CModuleFopsOrrin.h"
#include "fops/orrin/DirListHandlerOrrin.h"
#include "plat/Timer.h"

namespace {

using Lines = std::vector<std::string>;

struct NoActions : fops::DirActions {
  void getRoot() override {}
  void dirScan(const char*, bool, bool) override {}
  void createFolder(const char*, const char*) override {}
  void deleteFileOrFolder(const char*) override {}
  void renameFileOrFolder(const char*, const char*) override {}
};

struct Owner : fops::DirListHandlerOrrin::Owner {
  Lines calls;
  void directoryChanged(bool local, const char* path, const char* errorType) override {
    calls.push_back(std::string(local ? "local " : "remote ") + path + " " +
                    (errorType ? "\"" + std::string(errorType) + "\"" : "null"));
  }
  void fileOperationError(const char* text) override { calls.push_back(text); }
};

struct Pane : fops::DirListHandlerOrrin {
  Pane(Owner* owner, fops::DirActions* actions) : DirListHandlerOrrin(owner, actions, nullptr) {}
  plat::String homePath() override { return plat::String(""); }
  bool wholeFileSystem() const override { return false; }
};

struct Fixture {
  plattest::FakeClock clock;
  plat::TimerManager timers{false, &clock};
  NoActions actions;
  Owner owner;
  Pane pane{&owner, &actions};
  void after(int ms) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
  void listed(const char* path, const plat::Exception& error = plat::Exception()) {
    pane.setPath(path);
    std::vector<fops::DirEntry> none;
    pane.dirScanResult(none, error);
  }
};

TEST(DirListHandlerOrrinTest, ResultsWithin500MsGiveOneNotification) {
  Fixture f;
  f.listed("a");
  f.after(300);
  f.listed("a");
  f.after(499);
  EXPECT_TRUE(f.owner.calls.empty());
  f.after(1);
  EXPECT_EQ(f.owner.calls, (Lines{"remote a null"}));
  f.after(2000);
  EXPECT_EQ(f.owner.calls.size(), 1u);
  // Later notifications carry "" ...
  f.listed("b");
  f.after(500);
  EXPECT_EQ(f.owner.calls.back(), "remote b \"\"");
  // ... and a failure's type once, with the next notification of any folder.
  f.listed("locked", fops::ErrorRecord("denied", "AccessDenied"));
  f.after(1000);
  EXPECT_EQ(f.owner.calls.size(), 2u);
  f.listed("c");
  f.after(500);
  EXPECT_EQ(f.owner.calls.back(), "remote c \"AccessDenied\"");
  f.listed("c");
  f.after(500);
  EXPECT_EQ(f.owner.calls.back(), "remote c \"\"");
}

TEST(DirListHandlerOrrinTest, FailedFolderOperationsAreToldAndRelisted) {
  rfbtest::useEnglishTexts();
  Fixture f;
  const fops::ErrorRecord failed("no", "AccessDenied");
  f.pane.createFolderResult("x", failed);
  f.pane.deleteFileOrFolderResult("x", failed);
  f.pane.renameFileOrFolderResult("x", "y", failed);
  f.pane.createFolderResult("x", fops::ErrorRecord());
  EXPECT_EQ(f.owner.calls, (Lines{"Error creating folder", "Error deleting file or folder",
                                  "Error renaming file or folder"}));
  EXPECT_EQ(f.pane.tree().pendingCount(), 4u);
}

}  // namespace

namespace {

TEST(TransferFailureText, SaysWhyInTheUsersWords) {
  rfbtest::useEnglishTexts();
  struct Case {
    plat::Exception error;
    const char* text;
  } cases[] = {
      {plat::SystemException("write", ENOSPC), "Not enough space on the disk"},
      {plat::SystemException("write", EDQUOT), "Not enough space on the disk"},
      {plat::SystemException("open", ENAMETOOLONG), "The name is too long for this folder"},
      {plat::SystemException("rename", EINVAL), "The folder's file system does not support this"},
      {plat::SystemException("open", EROFS), "Access denied"},
      {fops::ErrorRecord("Access is denied", "AccessDenied"), "Access denied"},
      {fops::ErrorRecord("gone", "System-2"), "The file or folder no longer exists"},
      {fops::ErrorRecord("gone", "NotFound"), "The file or folder no longer exists"},
      {plat::ProtocolError("Fops request bad position"),
       "The remote computer broke the file transfer protocol"},
      {plat::Exception("Too many files with same name"), "Too many files with the same name"},
      {plat::SystemException("write", EIO), "The transfer failed"},
      {fops::ErrorRecord("no", "Refused"), "The transfer failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fops::ResultText(c.error).c_str());
    EXPECT_STREQ(fops::transferFailureText(c.error).c_str(), c.text);
  }
}

}  // namespace
