#pragma once

#include <cstdint>

#include "fops/FileCallback.h"
#include "fops/FileReceiver.h"
#include "fops/FileSender.h"
#include "fops/LocalDirActions.h"
#include "fops/LocalFsRoot.h"
#include "fops/SFopsProto.h"

namespace plat {
class StringParameter;
}

namespace fops {

// The server's requests carried out on the local disk below the shared
// folder (FopsDir), which is confined: every path is opened beneath it, so
// that neither a name from the viewer nor a link inside the folder reaches
// anything outside. It owns the protocol object and the sender, receiver
// and folder actions it drives. One thread only.
class LocalFileServer : private SFopsProto::Callback, private FileCallback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // 1 when a session starts, 0 when it ends.
    virtual void notify(uint8_t value) = 0;
  };

  // The shared folder is FopsDir's value now; it must be absolute
  // (plat::Exception otherwise).
  LocalFileServer(Callback* callback, FopsProto::Writer* writer);
  ~LocalFileServer() override;
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  SFopsProto& proto() { return proto_; }
  FileSender& sender() { return sender_; }
  FileReceiver& receiver() { return receiver_; }
  const LocalFsRoot& root() const { return root_; }

 private:
  DataSender& dataSender() override { return sender_; }
  DataReceiver& dataReceiver() override { return receiver_; }
  DirActions& getDirActions() override { return actions_; }
  void uploadFile(TransferId id, const DirEntry& entry, const char* destination) override;
  void uploadFolder(TransferId id, const DirEntry& entry, const char* destination,
                    const char* extra) override;
  void downloadFile(TransferId id, const char* path, const char* extra) override;
  void downloadFolder(TransferId id, const char* path, const char* extra) override;
  void requestEntries(TransferId id, const char* path, const char* extra) override;
  bool isRootSlash() override;
  void sessionActive(bool on) override;
  plat::String hostName() override;
  plat::String homeDir() override;
  plat::String desktopDir() override;

  void progress(TransferId id, uint64_t position, uint64_t delta) override {}
  void finished(TransferId id, int state, const plat::Exception& error) override;

  // A folder of this computer as a path relative to the shared folder;
  // empty when it lies outside.
  plat::String relativeToRoot(const char* folder) const;

  Callback* callback_;
  LocalFsRoot root_;
  SFopsProto proto_;
  LocalDirActions actions_;
  FileSender sender_;
  FileReceiver receiver_;
};

// "FopsDir": the folder shared by file transfer on this computer.
plat::StringParameter& fopsDirParam();

}  // namespace fops
