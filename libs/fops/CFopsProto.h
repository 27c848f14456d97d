#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "fops/DirActions.h"
#include "fops/DirEntry.h"
#include "fops/FopsProto.h"
#include "plat/String.h"

namespace fops {

// The viewer's end of the file-operations protocol: it starts and ends the
// session, sends the folder requests of the remote computer (as its
// DirActions) and the transfer requests, and matches every result with the
// request it answers. A result that answers nothing, or names an id that is
// not pending, is a protocol error.
class CFopsProto : public FopsProto, public DirActions {
 public:
  class Callback : public FopsProto::Callback {
   public:
    ~Callback() override;
    // "ServerInit" arrived: the session is ready.
    virtual void fopsReady() = 0;
    // The server ended the session ("FopsFailed": failed).
    virtual void fopsClosed(bool failed) = 0;
    virtual void uploadFolderResult(TransferId id, const char* path,
                                    const plat::Exception& error) = 0;
    virtual void downloadFileResult(TransferId id, const DirEntry& entry,
                                    const plat::Exception& error) = 0;
    virtual void downloadFolderResult(TransferId id, const DirEntry& entry,
                                      const plat::Exception& error) = 0;
    virtual void reqEntriesResult(TransferId id, std::vector<DirEntry>&& entries,
                                  const plat::Exception& error) = 0;
    // Where the results of the folder requests go.
    virtual DirActions::Callback& dirActionsCallback() = 0;
  };

  static constexpr uint8_t kClientVersion = 4;

  CFopsProto(Writer* writer, Callback* callback);
  ~CFopsProto() override;

  // Starts ("ClientInit") or ends ("ClientClose") the session; false when
  // it already was in that state.
  bool setSession(bool start);

  void getRoot() override;
  void dirScan(const char* path, bool firstFlag, bool secondFlag) override;
  void createFolder(const char* parent, const char* name) override;
  void deleteFileOrFolder(const char* path) override;
  void renameFileOrFolder(const char* oldPath, const char* newPath) override;

  // The file's bytes then travel as data messages under the same id.
  void uploadFile(TransferId id, const DirEntry& entry, const char* destination);
  void uploadFolder(TransferId id, const DirEntry& entry, const char* destination);
  void downloadFile(TransferId id, const char* path);
  void downloadFolder(TransferId id, const char* path);
  // The entries of a folder being downloaded.
  void reqEntries(TransferId id, const char* path);

  bool sessionStarted() const { return sessionStarted_; }
  // What "ServerInit" said.
  uint32_t serverVersion() const { return serverVersion_; }
  char separator() const { return static_cast<char>(separator_); }
  bool wholeFileSystem() const { return wholeFileSystem_; }
  const char* hostName() const { return hostName_.get(); }
  const char* homeFolder() const { return homeFolder_.get(); }
  const char* desktopFolder() const { return desktopFolder_.get(); }

 protected:
  bool selectReader(const char* name) override;

 private:
  // Ids in the order of their low half, then their high half.
  struct IdLess {
    bool operator()(TransferId a, TransferId b) const {
      uint32_t al = static_cast<uint32_t>(a), bl = static_cast<uint32_t>(b);
      return al != bl ? al < bl : (a >> 32) < (b >> 32);
    }
  };
  using PendingMap = std::map<TransferId, plat::String, IdLess>;

  bool v3() const { return serverVersion_ == 3; }
  // A request of id and path, remembered until its result.
  void sendPathRequest(const char* name, TransferId id, const char* path, PendingMap& pending);

  bool readServerInit();
  bool readGetRootResult();
  bool readDirScanList();
  bool readDirScanTail();
  bool readCreateFolderResult();
  bool readDeleteResult();
  bool readRenameResult();
  bool readUploadFolderResult();
  bool readDownloadFileResult();
  bool readDownloadFolderResult();
  bool readEntriesList();
  bool readEntriesTail();
  bool readFopsFailed();
  bool readClientClose();
  void readDownloadResult(bool folder);
  void closedByServer(bool failed);

  Callback* callback_;
  bool sessionStarted_ = false;
  uint32_t serverVersion_ = kClientVersion;
  uint8_t separator_ = '/';
  bool wholeFileSystem_ = false;
  plat::String hostName_;
  plat::String homeFolder_;
  plat::String desktopFolder_;

  PendingMap pendingFolderUploads_;
  PendingMap pendingFileDownloads_;
  PendingMap pendingFolderDownloads_;
  PendingMap pendingEntryRequests_;
  uint32_t pendingRoots_ = 0;
  uint32_t pendingScans_ = 0;
  std::deque<plat::String> pendingCreates_;
  std::deque<plat::String> pendingDeletes_;
  std::deque<std::pair<plat::String, plat::String>> pendingRenames_;

  std::vector<DirEntry> entries_;
  DirEntry::ListProgress listProgress_;
};

}  // namespace fops
