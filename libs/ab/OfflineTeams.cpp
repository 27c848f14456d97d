#include "ab/OfflineTeams.h"

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <utility>

#include "ab/AbStrings.h"
#include "ab/ServerRecView.h"
#include "os/DirEnum.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/Kicker.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "plat/PercentEncoding.h"
#include "plat/StrUtil.h"
#include "plat/unix/Threading.h"
#include "vwr/SyncableStore.h"

namespace ab {

namespace {

RegisterStrings gRegister;

plat::LogSrc vlog("OfflineTeams");

plat::StringParameter gFolders("OfflineTeams", plat::LocDesc("ab_offlineteams_param"), "");
plat::IntParameter gRefreshSecs("_OfflineTeamsRefreshSecs", "", 60, false, nullptr, 0, INT32_MAX);

constexpr const char* kExtension = ".tolmar";
constexpr const char* kTeamKey = "ab_offlineteams_team";

bool hasExtension(const char* name) { return plat::strEndsWithNoCase(name, kExtension); }

const char* text(const plat::Exception& e, char (&buf)[plat::Exception::kMsgSize]) {
  return plat::exceptionText(buf, e, "");
}

bool sameText(const plat::String& a, const plat::String& b) {
  return a.isNull() ? b.isNull() : !b.isNull() && a == b;
}

bool sameGroups(const std::vector<ScopeGroup>& a, const std::vector<ScopeGroup>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!sameText(a[i].id, b[i].id) || !sameText(a[i].name, b[i].name) ||
        a[i].members != b[i].members)
      return false;
  return true;
}

bool sameRecord(const vwr::ServerRec& a, const vwr::ServerRec& b) {
  return a.equals(b) && a.props == b.props && a.info == b.info;
}

// Walks one listed folder. Each folder is visited once, by device and inode,
// so that symbolic links that lead back up end there instead of repeating
// records down to the longest path.
class Walk {
 public:
  Walk(OfflineFolder& entry, const std::atomic<bool>* stop) : entry_(entry), stop_(stop) {}

  // The top folder: the walk starts here.
  void scan(const char* path) {
    struct stat st {};
    if (::stat(path, &st) == 0) firstVisit(st);
    scanDir(path, nullptr);
  }

 private:
  bool firstVisit(const struct stat& st) { return visited_.insert({st.st_dev, st.st_ino}).second; }

  void scanDir(const char* path, const char* prefix) {
    plat::UuidSet members;
    os::DirEnum dir(path);
    while (const char* name = dir.next()) {
      if (stop_ && stop_->load(std::memory_order_relaxed)) return;
      try {
        entryFound(dir, name, prefix, members);
      } catch (const plat::Exception& e) {
        char buf[plat::Exception::kMsgSize];
        vlog.debug("%s in %s", text(e, buf), dir.path());
      }
    }
    if (prefix && !members.empty()) {
      ScopeGroup group;
      group.id = plat::strFormat("dir:%s", prefix);
      group.name = plat::String(prefix);
      group.members = std::move(members);
      entry_.groups.push_back(std::move(group));
    }
  }

  void entryFound(const os::DirEnum& dir, const char* name, const char* prefix,
                  plat::UuidSet& members) {
    struct stat st {};
    if (::stat(dir.path(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (!firstVisit(st)) {
        vlog.debug("%s was read already", dir.path());
        return;
      }
      const plat::String sub = prefix ? plat::strFormat("%s/%s", prefix, name) : plat::String(name);
      scanDir(dir.path(), sub.get());
    } else if (hasExtension(name)) {
      vwr::ServerRecPtr record = OfflineTeams::loadRecFile(dir.path(), entry_.name.get());
      members.insert(record->uuid);
      entry_.records.push_back(record);
    }
  }

  OfflineFolder& entry_;
  const std::atomic<bool>* stop_;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

}  // namespace

bool operator==(const OfflineFolder& a, const OfflineFolder& b) {
  if (!sameText(a.id, b.id) || !sameText(a.name, b.name) || !sameGroups(a.groups, b.groups) ||
      a.records.size() != b.records.size())
    return false;
  for (size_t i = 0; i < a.records.size(); ++i)
    if (!sameRecord(*a.records[i], *b.records[i])) return false;
  return true;
}

OfflineTeams::Callback::~Callback() = default;

// Reads the folders on its own thread and tells the loop's thread through a
// kicker. The owner takes the result on a timer of its own: a kicker must
// not be deleted inside its callback.
class OfflineTeams::Reader : private plat::Thread, private plat::Kickee {
 public:
  Reader(plat::Timer* done, plat::String setting)
      : plat::Thread("OfflineTeams"), done_(done), setting_(std::move(setting)), kicker_(this) {
    start();
  }
  ~Reader() override {
    stop_ = true;
    join();
  }

  // Once done has fired.
  OfflineFolders take() {
    join();
    return std::move(result_);
  }

 private:
  void run() override {
    result_ = loadFolders(setting_.get(), &stop_);
    kicker_.kick();
  }
  void kicked(plat::Kicker*) override { done_->start(0); }

  plat::Timer* done_;
  plat::String setting_;
  plat::Kicker kicker_;
  std::atomic<bool> stop_{false};
  // Written by the thread before it kicks, read after the join.
  OfflineFolders result_;
};

OfflineTeams::OfflineTeams(ServerRecView* view, Callback* callback)
    : ServerRecBrowser(view), callback_(callback), timer_(this), doneTimer_(this) {
  startReading();
  timer_.start(refreshMs(gRefreshSecs.value()));
}

OfflineTeams::~OfflineTeams() {
  timer_.cancel();
  doneTimer_.cancel();
  reader_.reset();
}

plat::StringParameter& OfflineTeams::foldersParam() { return gFolders; }

plat::IntParameter& OfflineTeams::refreshSecsParam() { return gRefreshSecs; }

int32_t OfflineTeams::refreshMs(int32_t seconds) {
  // Every second at most: 0 would keep the loop and the disk busy.
  if (seconds < 1) return 1000;
  if (seconds > INT32_MAX / 1000) return INT32_MAX;
  return seconds * 1000;
}

void OfflineTeams::getScopes(Scopes& out) {
  for (const OfflineFolder& f : cache_) {
    Scope s;
    s.id = f.id;
    s.name = f.name;
    s.icon = plat::String("FTFiles");
    s.order = -1;
    s.browser = this;
    // The root of its own tree, as a cloud team at the top of its
    // organisation is: choosing a group compares records with the root id.
    s.rootId = f.id;
    s.groups = f.groups;
    out.push_back(std::move(s));
  }
}

bool OfflineTeams::getRecs(const char* scopeId, vwr::ServerRecs& out) {
  for (const OfflineFolder& f : cache_) {
    const bool match =
        scopeId ? !f.id.isNull() && std::strcmp(f.id.get(), scopeId) == 0 : f.id.isNull();
    if (!match) continue;
    out.insert(out.end(), f.records.begin(), f.records.end());
    break;
  }
  return true;
}

void OfflineTeams::refresh() {
  if (reader_) {
    again_ = true;
    return;
  }
  startReading();
}

bool OfflineTeams::reading() const { return reader_ != nullptr; }

bool OfflineTeams::timerExpired(plat::Timer* timer) {
  if (timer == &doneTimer_) {
    std::unique_ptr<Reader> done = std::move(reader_);
    readingDone(done->take());
    return false;
  }
  refresh();
  return true;
}

void OfflineTeams::startReading() {
  again_ = false;
  reader_ = std::make_unique<Reader>(&doneTimer_, gFolders.value());
}

void OfflineTeams::readingDone(OfflineFolders folders) {
  bool same = folders.size() == cache_.size();
  for (size_t i = 0; same && i < folders.size(); ++i) same = folders[i] == cache_[i];
  if (!same) cache_ = std::move(folders);
  // What the callback does may ask for another reading.
  if (again_) startReading();
  if (!same && callback_) callback_->changed();
}

OfflineFolders OfflineTeams::loadFolders(const char* setting, const std::atomic<bool>* stop) {
  OfflineFolders out;
  if (!setting) return out;
  for (const char* start = setting; *start;) {
    const char* end = std::strchr(start, ',');
    const size_t length = end ? size_t(end - start) : std::strlen(start);
    const plat::String item = plat::strDup(start, int(length));
    start += length + (end ? 1 : 0);
    if (length == 0) continue;
    try {
      plat::String path = plat::percentDecode(item.get(), false);
      out.push_back(loadFolder(path.get(), stop));
    } catch (const plat::Exception& e) {
      char buf[plat::Exception::kMsgSize];
      vlog.info("Load failed for %s: %s", item.get(), text(e, buf));
    }
  }
  return out;
}

OfflineFolder OfflineTeams::loadFolder(const char* path, const std::atomic<bool>* stop) {
  OfflineFolder entry;
  entry.id = plat::strFormat("dir:%s", path);
  entry.name = plat::baseName(path);
  try {
    Walk(entry, stop).scan(path);
  } catch (const plat::Exception& e) {
    char buf[plat::Exception::kMsgSize];
    vlog.debug("Load failed: %s", text(e, buf));
  }
  return entry;
}

plat::Uuid OfflineTeams::pathUuid(const char* path) { return textUuid(path); }

vwr::ServerRecPtr OfflineTeams::loadRecFile(const char* path, const char* teamName) {
  vwr::ServerRecPtr record(new vwr::ServerRec);
  vwr::SyncableStoreFile::readRecord(path, *record);
  if (!record->hasUuid()) record->uuid = pathUuid(path);
  record->browsedUuid = record->uuid;
  const char* browsedName = record->getField("BrowsedName");
  record->props[plat::String("BrowsedName")] =
      browsedName && *browsedName ? plat::String(browsedName) : plat::baseName(path, kExtension);
  record->props[plat::String("TeamName")] = plat::String(teamName);
  record->info.emplace_back(plat::String(kTeamKey), plat::String(teamName));
  return record;
}

}  // namespace ab
