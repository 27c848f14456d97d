#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ab/ServerRecBrowser.h"
#include "plat/String.h"
#include "plat/Timer.h"
#include "vwr/ServerRec.h"

namespace plat {
class IntParameter;
class StringParameter;
}  // namespace plat

namespace ab {

// One folder of connection files as the device list shows it: a scope,
// with a group for each sub-folder (at any depth) that holds files itself.
struct OfflineFolder {
  // "dir:" and the folder's path.
  plat::String id;
  // The folder's last path component.
  plat::String name;
  // Ids "dir:" and the path relative to the folder, named by that path.
  std::vector<ScopeGroup> groups;
  // Every record of the folder and its sub-folders, in reading order.
  vwr::ServerRecs records;
};
using OfflineFolders = std::vector<OfflineFolder>;

// Also compares the records' browsed properties, which come from the file's
// name: a renamed file shows its new name.
bool operator==(const OfflineFolder& a, const OfflineFolder& b);

// The offline teams: the folders that "OfflineTeams" names, read into a
// cache, each shown as a scope, and read again every
// `_OfflineTeamsRefreshSecs` and on refresh(). The folders may be large or
// on a slow share, so they are read on a worker thread; the cache changes
// only on the loop's thread, and only when the folders' content changed.
class OfflineTeams : public ServerRecBrowser, private plat::Timer::Callback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // The cache changed.
    virtual void changed() = 0;
  };

  // Registers with the view and starts reading the folders.
  OfflineTeams(ServerRecView* view, Callback* callback);
  // Waits for a read in progress (told to stop at the next file).
  ~OfflineTeams() override;

  void getScopes(Scopes& out) override;
  bool getRecs(const char* scopeId, vwr::ServerRecs& out) override;

  // Reads the folders again; a read in progress is followed by another.
  void refresh();
  // Whether a read is in progress.
  bool reading() const;
  const OfflineFolders& folders() const { return cache_; }

  // Reading, open for tests and benchmarks. `stop` (may be null) ends a
  // walk early, keeping what was read.
  static OfflineFolders loadFolders(const char* setting, const std::atomic<bool>* stop = nullptr);
  static OfflineFolder loadFolder(const char* path, const std::atomic<bool>* stop = nullptr);
  // A connection file's record in the team of that name.
  static vwr::ServerRecPtr loadRecFile(const char* path, const char* teamName);
  // The record identifier of a file that stores none: its path's SHA-1,
  // made a version-4 identifier.
  static plat::Uuid pathUuid(const char* path);
  // The timer's period for a number of seconds.
  static int32_t refreshMs(int32_t seconds);

  // "OfflineTeams": folders separated by commas, "%2C" and "%25" standing
  // for a comma and a percent sign inside a path.
  static plat::StringParameter& foldersParam();
  // "_OfflineTeamsRefreshSecs": seconds between two readings.
  static plat::IntParameter& refreshSecsParam();

 private:
  class Reader;

  bool timerExpired(plat::Timer* timer) override;
  void startReading();
  void readingDone(OfflineFolders folders);

  Callback* callback_;
  plat::Timer timer_;
  // Fires when the reader is done.
  plat::Timer doneTimer_;
  OfflineFolders cache_;
  std::unique_ptr<Reader> reader_;
  // A refresh was asked for while a read was in progress.
  bool again_ = false;
};

}  // namespace ab
